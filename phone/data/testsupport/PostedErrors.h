/*
 * Hooks message posting and keeps the point, code and details of posted error records, so a test
 * can read them without a window. The hook is a static function without an object, so the lists
 * are static too and shared by all instances; one mutex guards them against posts from other
 * threads.
 */
#pragma once
// Test helper: catches the error records posted as WM_MESS_ERROR while it lives.

#include "ErrorRecords.h"
#include "PostHook.h"

#include <mutex>
#include <string>
#include <vector>

namespace dict::test {
class PostedErrors {
public:
    PostedErrors() {
        std::lock_guard<std::mutex> g(Lock());
        Points().clear();
        Codes().clear();
        dict::SetPostMessageHook(&Catch);
    }
    // Removes whatever hook is set, so two of these objects must not overlap.
    ~PostedErrors() { dict::SetPostMessageHook(nullptr); }
    PostedErrors(const PostedErrors&) = delete;
    PostedErrors& operator=(const PostedErrors&) = delete;

    // Returns a copy made under the lock, so the caller can walk it while more records arrive.
    std::vector<std::string> points() const {
        std::lock_guard<std::mutex> g(Lock());
        return Points();
    }
    std::vector<DWORD> codes() const {
        std::lock_guard<std::mutex> g(Lock());
        return Codes();
    }
    std::vector<std::string> details() const {
        std::lock_guard<std::mutex> g(Lock());
        return Details();
    }
    // TRUE when a posted record's point holds the text.
    bool Has(const std::string& text) const {
        // Takes no lock here: points() locks, and a std::mutex must not be locked twice by one
        // thread.
        for (const std::string& p : points())
            if (p.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Points() {
        static std::vector<std::string> v;
        return v;
    }
    static std::vector<DWORD>& Codes() {
        static std::vector<DWORD> v;
        return v;
    }
    static std::vector<std::string>& Details() {
        static std::vector<std::string> v;
        return v;
    }
    static BOOL Catch(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_MESS_ERROR)
            return FALSE;
        PostedError e = TakePostedError(wParam, lParam);
        std::lock_guard<std::mutex> g(Lock());
        if (e.record) {
            // The texts are copied into strings, so the lists do not depend on the record living
            // on.
            Points().push_back(e.record->GetPoint().GetString());
            Codes().push_back(e.record->GetCode());
            Details().push_back(e.record->GetDetails().GetString());
        }
        return TRUE;
    }
};
} // namespace dict::test
