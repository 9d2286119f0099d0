"""The far end of a PostgreSQL client for the Windows tests: a server on 127.0.0.1 that speaks
the protocol up to the start-up message and no further. It takes TLS when asked (a certificate
for 127.0.0.1 signed by a root made for the session), reads the start-up message, and ends the
session with an error whose text reports what it saw, for the client to show:
    servidor de teste: TLS TLSv1.3, usuario bancada, banco historico
    servidor de teste: sem TLS, usuario bancada, banco historico

    with PgTlsServer(folder) as server:  # folder gets root.crt and outro.crt (another root)
        server.address                    # "127.0.0.1:<port>"
"""
import os
import socket
import ssl
import struct
import subprocess
import threading

SSL_REQUEST = 80877103
GSSENC_REQUEST = 80877104
PROTOCOL_3 = 196608


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder):
    """root.crt signs server.crt (for IP 127.0.0.1); outro.crt is a root that signed nothing
    here. Returns (server certificate, its key)."""
    os.makedirs(folder, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for root, name in (("root", "Raiz de teste"), ("outro", "Outra raiz")):
        _openssl("req", "-x509", *ec, "-keyout", f"{root}.key", "-out", f"{root}.crt",
                 "-days", "2", "-subj", f"/CN={name}", cwd=folder)
    _openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=127.0.0.1", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "root.crt", "-CAkey", "root.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.crt",
             cwd=folder)
    return os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")


def _read_exactly(stream, count):
    data = b""
    while len(data) < count:
        chunk = stream.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the client closed the connection")
        data += chunk
    return data


def _read_message(stream):
    """A message without a type byte, as the first ones a client sends: (code, the rest)."""
    length, code = struct.unpack("!ii", _read_exactly(stream, 8))
    if not 8 <= length <= 10000:
        raise ConnectionError(f"a first message of {length} bytes")
    return code, _read_exactly(stream, length - 8)


def _error(text):
    fields = b"".join(kind + value.encode() + b"\0" for kind, value in (
        (b"S", "FATAL"), (b"V", "FATAL"), (b"C", "28000"), (b"M", text)))
    body = fields + b"\0"
    return b"E" + struct.pack("!i", len(body) + 4) + body


class PgTlsServer:
    def __init__(self, folder):
        certificate, key = make_certificates(folder)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.address = f"127.0.0.1:{self.listener.getsockname()[1]}"
        self.sessions = []  # what each session saw, for the harness's messages
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.thread.join(10)

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client:
                client.settimeout(60)
                try:
                    self.sessions.append(self._session(client))
                except (OSError, ConnectionError, ssl.SSLError) as e:
                    self.sessions.append(f"ended: {type(e).__name__}: {e}")

    def _session(self, client):
        stream, tls = client, None
        code, rest = _read_message(stream)
        if code == GSSENC_REQUEST:
            stream.sendall(b"N")
            code, rest = _read_message(stream)
        if code == SSL_REQUEST:
            stream.sendall(b"S")
            stream = self.context.wrap_socket(client, server_side=True)
            tls = stream.version()
            code, rest = _read_message(stream)
        if code != PROTOCOL_3:
            raise ConnectionError(f"start-up message with protocol {code}")
        words = rest.split(b"\0")
        parameters = dict(zip(words[0::2], words[1::2]))
        user = parameters.get(b"user", b"").decode(errors="replace")
        database = parameters.get(b"database", b"").decode(errors="replace")
        seen = f"{'TLS ' + tls if tls else 'sem TLS'}, usuario {user}, banco {database}"
        stream.sendall(_error(f"servidor de teste: {seen}"))
        if stream is not client:
            stream.close()
        return seen
