// The reading of SMTP server replies: splitting received bytes into replies and looking for
// the STARTTLS extension.

#include "SMTPAsync.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string buf(reinterpret_cast<const char*>(data), size);
    while (!buf.empty()) {
        const size_t n = CSMTPAsync::ReplyLength(buf);
        if (n == 0 || n > buf.size())
            break;
        CSMTPAsync::ReplyOffersStartTls(buf.substr(0, n));
        buf.erase(0, n);
    }
    return 0;
}
