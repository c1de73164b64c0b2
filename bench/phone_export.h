#pragma once

// Address book exports as Android writes them, for the import and book
// figures: vCard 2.1 with N and FN in quoted-printable UTF-8 Cyrillic, the FN
// cut by a soft line break, a mobile number (FONEX's and MEGACOM's code 555 in
// turn) and a home one.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace textrel::bench {

inline std::string quotedPrintable(std::string_view text) {
    std::string out;
    char hex[4];
    for (const char c : text) {
        std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

// Cards `from` to `to`; `mobile` gives card k's six digits after the code.
inline std::string phoneExport(int from, int to, const std::function<std::string(int)>& mobile) {
    const char* given[] = {"Айгуль", "Бакыт", "Нурлан", "Чолпон", "Эрмек"};
    const char* family[] = {"Асанова", "Токтогулов", "Исаков", "Жумабаева", "Осмонов"};
    std::string text;
    for (int k = from; k < to; ++k) {
        const std::string first = given[k % 5];
        const std::string last = std::string(family[(k / 5) % 5]) + " " + std::to_string(k);
        const std::string fn = quotedPrintable(first + " " + last);
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "TEL;CELL:+996 %s %s\r\nTEL;HOME:+996 312 %06d\r\n",
                      k % 2 == 0 ? "543" : "555", mobile(k).c_str(), k % 1000000);
        text += "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
                quotedPrintable(last) + ";" + quotedPrintable(first) +
                ";;;\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + fn.substr(0, 30) + "=\r\n" +
                fn.substr(30) + "\r\n" + numbers + "END:VCARD\r\n";
    }
    return text;
}

}  // namespace textrel::bench
