#include "platform/Locale.h"

#include <locale.h>

namespace brask::platform {
namespace {

constexpr const char* kUTF8Locale = "C.UTF-8";

// Made once, never freed: it lives as long as the process.
locale_t utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, kUTF8Locale, static_cast<locale_t>(0));
    return locale;
}

locale_t plainLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

ScopedUTF8Locale::ScopedUTF8Locale() {
    if (locale_t locale = utf8Locale()) previous_ = uselocale(locale);
}

ScopedUTF8Locale::~ScopedUTF8Locale() {
    if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

ScopedCLocale::ScopedCLocale() {
    if (locale_t locale = plainLocale()) previous_ = uselocale(locale);
}

ScopedCLocale::~ScopedCLocale() {
    if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace brask::platform
