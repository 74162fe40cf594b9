#pragma once
// Pattern matching (fnmatch, glob) must read names as UTF-8, whatever locale the process
// was started with.

namespace brask::platform {

enum class LocaleKind {
    plain,  // "C": built in, costs nothing to load; enough where every text is ASCII
    utf8,   // "C.UTF-8": loaded from the system's locale files on first use
};

// Switches the calling thread to the locale for the life of the object, leaving the
// process's locale alone. Does nothing when the locale is not available.
class ScopedLocale {
public:
    explicit ScopedLocale(LocaleKind kind);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    void* previous_ = nullptr;  // the thread's locale before, a locale_t
};

}  // namespace brask::platform
