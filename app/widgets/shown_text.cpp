#include "widgets/shown_text.h"

namespace vk::widgets {

bool isBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

QString shownText(QStringView text, qsizetype limit) {
    QString out;
    out.reserve(std::min(text.size(), limit));
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isBidiControl(c.unicode())) continue;
        // Room for the ellipsis, and for a whole pair when c starts one.
        const qsizetype need = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (out.size() + need > limit - 1) {
            // The rest may still fit whole when nothing but controls follow.
            qsizetype rest = 0;
            for (qsizetype j = i; j < text.size() && out.size() + rest <= limit; ++j)
                rest += isBidiControl(text[j].unicode()) ? 0 : 1;
            if (out.size() + rest <= limit) {
                for (; i < text.size(); ++i)
                    if (!isBidiControl(text[i].unicode())) out += text[i];
                return out;
            }
            out += QChar(0x2026);
            return out;
        }
        out += c;
        if (need == 2) out += text[++i];
    }
    return out;
}

}  // namespace vk::widgets
