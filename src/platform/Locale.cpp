#include "platform/Locale.h"

#include <locale.h>

namespace brask::platform {
namespace {

// Each made once, never freed: they live as long as the process.
locale_t localeOf(LocaleKind kind) {
    static const locale_t plain = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
    if (kind == LocaleKind::plain) return plain;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

}  // namespace

ScopedLocale::ScopedLocale(LocaleKind kind) {
    if (locale_t locale = localeOf(kind)) previous_ = uselocale(locale);
}

ScopedLocale::~ScopedLocale() {
    if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace brask::platform
