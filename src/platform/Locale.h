#pragma once
// Pattern matching (fnmatch, glob) must read names as UTF-8, whatever locale the process
// was started with.

namespace brask::platform {

// Switches the calling thread to the UTF-8 locale for the life of the object, leaving the
// process's locale alone. Does nothing when the locale is not available.
class ScopedUTF8Locale {
public:
    ScopedUTF8Locale();
    ~ScopedUTF8Locale();
    ScopedUTF8Locale(const ScopedUTF8Locale&) = delete;
    ScopedUTF8Locale& operator=(const ScopedUTF8Locale&) = delete;

private:
    void* previous_ = nullptr;  // the thread's locale before, a locale_t
};

// The same for the plain "C" locale, which is built in and costs nothing to load.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    void* previous_ = nullptr;
};

}  // namespace brask::platform
