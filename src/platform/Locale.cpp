#include "platform/Locale.h"

#include <clocale>
#include <locale.h>

namespace brask::platform {
namespace {

constexpr const char* kUTF8Locale = "C.UTF-8";

// Made once, never freed: it lives as long as the process.
locale_t utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, kUTF8Locale, static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool useUTF8Locale() {
    bool ok = std::setlocale(LC_CTYPE, kUTF8Locale) != nullptr;
    return std::setlocale(LC_COLLATE, kUTF8Locale) != nullptr && ok;
}

ScopedUTF8Locale::ScopedUTF8Locale() {
    if (locale_t locale = utf8Locale()) previous_ = uselocale(locale);
}

ScopedUTF8Locale::~ScopedUTF8Locale() {
    if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace brask::platform
