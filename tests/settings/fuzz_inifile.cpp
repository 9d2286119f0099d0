// libFuzzer target for the INI reader. Any bytes must parse, read and take a write without a
// crash or a sanitizer report, and the document must keep what it does not change.
#include "core/cp1252.h"
#include "settings/inifile.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool holds) {
    if (!holds)
        std::abort();
}

const char16_t *const kKeys[] = {u"Tipo", u"Porta", u"Baud", u"Paridade", u"NBits", u"Controle"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniDocument document(bytes);
    // Reading changes nothing, and every byte survives the code page both ways.
    check(document.toBytes() == bytes);
    check(cp1252::encode(cp1252::decode(bytes)) == bytes);

    // A value taken from the input itself, line breaks and all.
    const QString foreign =
        cp1252::decode(QByteArrayView(bytes).first(qMin(size, std::size_t(24))));
    if (const auto number = iniInteger(foreign))
        check(iniInteger(QString::number(*number)) == number);

    for (const char16_t *key : kKeys) {
        if (const auto text = document.value(u"Geral", key))
            (void)iniInteger(*text);

        for (const QString &value : {QStringLiteral("0x1F"), foreign}) {
            IniDocument edited = document;
            edited.setValue(u"Geral", key, value);
            const IniDocument reread(edited.toBytes());
            const auto stored = reread.value(u"GERAL", key);
            check(stored.has_value());
            if (value == u"0x1F")
                check(*stored == value && iniInteger(*stored) == 31);
            // The other keys keep their values: a write cannot add or hide a line of theirs.
            for (const char16_t *other : kKeys) {
                if (other != key)
                    check(reread.value(u"Geral", other) == document.value(u"Geral", other));
            }
            // Writing the same value again changes nothing.
            IniDocument again = edited;
            again.setValue(u"Geral", key, value);
            check(again.toBytes() == edited.toBytes());
        }
    }
    return 0;
}
