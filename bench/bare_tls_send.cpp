// The baseline of the whole-process HTTPS send: a bare OpenSSL client that
// posts the bytes textrel-send posts, with the same checks (bare_tls_post.h),
// and records the message in the history as textrel-send does, through the
// same HistoryFile::Append: what the send is, without the program around it.
//
//   bare_tls_send PORT REQUEST_FILE HISTORY_FILE
//
// Exits 0 once the gateway has answered 200 and the message is recorded.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bare_tls_post.h"
#include "core/files/history_file.h"
#include "core/system/local_time.h"
#include "core/text/cp1251.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_tls_send PORT REQUEST_FILE HISTORY_FILE\n");
        return 2;
    }
    std::setlocale(LC_ALL, "");
    std::ifstream in(argv[2], std::ios::binary);
    const std::string request((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    SSL_CTX* ctx = textrel::bench::bareTlsContext();
    if (ctx == nullptr || request.empty() ||
        !textrel::bench::bareTlsPost(ctx, static_cast<std::uint16_t>(std::atoi(argv[1])),
                                     request)) {
        std::fprintf(stderr, "bare_tls_send: the post failed\n");
        return 1;
    }
    const std::time_t now = std::time(nullptr);
    textrel::HistoryFile history(argv[3]);
    return history.Append("0543", "123456", textrel::utf8ToCp1251("Привет, как дела?"),
                          textrel::dateText(now), textrel::timeText(now))
               ? 0
               : 1;
}
