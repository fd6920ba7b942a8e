/*
 * Keeps one process-wide record of what the application tells the data layer, with defaults until
 * it does. The setters and getters take the same mutex, and strings leave as copies. The store
 * getters return references that are used after the mutex is released, so it guards the pointers
 * and not the stores' contents. A store given to SetGlobalStores must therefore outlive its use.
 */
#include "PhoneProduct.h"

#include "RegOpt.h"

#include <mutex>

namespace {
struct Product {
    std::mutex lock;
    CString key;
    CString title = "ringmoor";
    int major = 1;
    int minor = 20;
    dict::phone::ScreenSizeFn screen = nullptr;
    CRegOpt* options = nullptr;
    CRegOpt* set = nullptr;
    CRegOpt* wnd = nullptr;
};

// Built on the first call, so it also works from another file's static initialisers.
Product& TheProduct() {
    static Product p;
    return p;
}

// 0 stands in for Options, 1 for Set and 2 for Wnd; the index is not checked.
CRegOpt& Fallback(int which) {
    static CRegOpt stores[3];
    return stores[which];
}
} // namespace

namespace dict::phone {
void SetProductKey(const char* productKey) {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    TheProduct().key = productKey ? productKey : "";
}

void SetProductTitle(const char* title) {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    TheProduct().title = title ? title : "";
}

void SetProgramVersion(int major, int minor) {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    TheProduct().major = major;
    TheProduct().minor = minor;
}

void SetScreenSizeFn(ScreenSizeFn fn) {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    TheProduct().screen = fn;
}

void SetGlobalStores(CRegOpt* options, CRegOpt* set, CRegOpt* wnd) {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    TheProduct().options = options;
    TheProduct().set = set;
    TheProduct().wnd = wnd;
}
} // namespace dict::phone

CString GetProductKey() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().key;
}

CString GetProductTitle() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().title;
}

int GetProgramMajor() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().major;
}

int GetProgramMinor() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().minor;
}

void GetScreenSize(int& cx, int& cy) {
    // The pointer is copied under the lock and called after it: a callback that used a getter of
    // this file would otherwise block on the non-recursive mutex.
    dict::phone::ScreenSizeFn fn;
    {
        std::lock_guard<std::mutex> guard(TheProduct().lock);
        fn = TheProduct().screen;
    }
    // Set before the call, so a callback that leaves a value alone keeps the default.
    cx = 1024;
    cy = 768;
    if (fn)
        fn(cx, cy);
}

ErrorSlot& AppErrorSlot() {
    static ErrorSlot slot;
    return slot;
}

CRegOpt& AppOptions() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().options ? *TheProduct().options : Fallback(0);
}

CRegOpt& AppSet() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().set ? *TheProduct().set : Fallback(1);
}

CRegOpt& AppWnd() {
    std::lock_guard<std::mutex> guard(TheProduct().lock);
    return TheProduct().wnd ? *TheProduct().wnd : Fallback(2);
}
