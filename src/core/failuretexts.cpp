/*
 * Turns a caught failure into the Portuguese message for the operator, advice first and the
 * original text below it on its own line. The choice of advice rests on the cause an EComPort
 * carries, and its detail fills in the program, setting or port concerned, with a generic wording
 * when the detail is empty.
 */
#include "core/failuretexts.h"

namespace failure {

namespace {
const char *const kNewLine = "\r\n";
} // namespace

std::string rateSetting(long long rate) {
    return "velocidade de " + std::to_string(rate) + " bits/s";
}

// 'N' has no case of its own: it and any unlisted letter keep the initial "nenhuma". So 7 and 'E'
// give "7 bits de dados com paridade par".
std::string frameSetting(int dataBits, char parity) {
    const char *name = "nenhuma";
    switch (parity) {
    case 'E':
        name = "par";
        break;
    case 'O':
        name = "ímpar";
        break;
    case 'M':
        name = "marca";
        break;
    case 'S':
        name = "espaço";
        break;
    default:
        break;
    }
    return std::to_string(dataBits) + " bits de dados com paridade " + name;
}

std::string flowSetting() {
    return "controle de fluxo";
}

// Causes without advice here return an empty string, without even the system's text, so a caller
// can tell that there is nothing to add.
std::string openFailureLines(const EComPort &error) {
    std::string line;
    switch (error.cause()) {
    case EComPort::Cause::Held:
        line = error.detail().empty()
                   ? "A porta está em uso por outro programa: feche-o e clique em Conectar de novo."
                   : "A porta está em uso por " + error.detail() +
                         ": feche esse programa e clique em Conectar de novo.";
        break;
    case EComPort::Cause::SettingRefused:
        line = "A porta existe, mas não aceita " +
               (error.detail().empty() ? std::string("a configuração escolhida")
                                       : "a " + error.detail()) +
               ": escolha outro valor e clique em Conectar de novo.";
        break;
    default:
        return {};
    }
    return line + kNewLine + error.what();
}

// The cast yields null for an EError that is not an EComPort, and such an error passes through
// with its text unchanged, as does a port error of another cause.
std::string eventErrorText(const EError &error, bool reconnectsByItself) {
    const auto *port = dynamic_cast<const EComPort *>(&error);
    if (!port || port->cause() != EComPort::Cause::DeviceLost)
        return error.what();
    const std::string name = port->detail().empty() ? "A porta" : "A porta " + port->detail();
    return name + " deixou de responder: o cabo ou o adaptador USB foi desconectado." +
           (reconnectsByItself ? " Reconecte-o: a conexão volta sozinha."
                               : " Reconecte-o e clique em Conectar.") +
           kNewLine + error.what();
}

// The explicit std::string is needed: the literal and kNewLine are both char pointers, which
// cannot be added.
std::string comDatabaseRefused(const std::string &systemText) {
    return std::string("Sem permissão para limpar a lista de portas COM: execute o TesteSerial "
                       "como administrador (botão direito no atalho, \"Executar como "
                       "administrador\").") +
           kNewLine + systemText;
}

std::string diskFull() {
    return "o disco está cheio. Libere espaço ou salve em outra pasta ou unidade.";
}

} // namespace failure
