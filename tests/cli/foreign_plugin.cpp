// A shared object that exports the plugins' entry points for a boundary of
// another version, and the numbers reader's entry from before it had one,
// which reads every number as FONEX 000001. Loaded, it leaves a mark where
// TEXTREL_TEST_FOREIGN_MARK says, to show that its code ran.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct ForeignApi {
    int version;
    void* functions[16];
};

struct ForeignNumber {
    int country;
    unsigned long long national;
    int hasExtension;
    char e164[32];
};

extern "C" {
__attribute__((visibility("default"))) const void* textrel_tls_plugin();
__attribute__((visibility("default"))) const void* textrel_phone_plugin();
__attribute__((visibility("default"))) const void* textrel_secret_plugin();
__attribute__((visibility("default"))) int textrel_parse_phone_number(const char* text,
                                                                      std::size_t size,
                                                                      ForeignNumber* out);
}

namespace {

const ForeignApi kApi = {999, {}};

__attribute__((constructor)) void leaveMark() {
    if (const char* mark = std::getenv("TEXTREL_TEST_FOREIGN_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

}  // namespace

const void* textrel_tls_plugin() {
    return &kApi;
}

const void* textrel_phone_plugin() {
    return &kApi;
}

const void* textrel_secret_plugin() {
    return &kApi;
}

int textrel_parse_phone_number(const char*, std::size_t, ForeignNumber* out) {
    out->country = 996;
    out->national = 543000001;
    out->hasExtension = 0;
    std::memset(out->e164, 0, sizeof out->e164);
    std::strcpy(out->e164, "+996543000001");
    return 1;
}
