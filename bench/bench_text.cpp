// Transliteration and body encoding of one message, beside a plain copy of
// the same bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/send/gateway.h"
#include "core/text/cp1251.h"
#include "core/text/form_encoding.h"
#include "core/text/transliterate.h"

namespace {

// 120 characters, the longest message the windows accept.
const std::string& message() {
    static const std::string text = [] {
        std::string m = textrel::utf8ToCp1251(
            "Привет! Завтра в шесть встречаемся у метро, возьми книгу и зонтик: "
            "обещали дождь. Позвони, если опоздаешь; жду ответа!!!");
        if (m.size() != 120) {
            std::fprintf(stderr, "the message holds %zu characters, not 120\n", m.size());
            std::abort();
        }
        return m;
    }();
    return text;
}

// What a FONEX post carries: the form with the transliterated message, encoded.
void BM_TransliterateAndEncode(benchmark::State& state) {
    textrel::SendRequest request;
    request.gateway = textrel::GatewayKind::Fonex;
    request.number = "123456";
    request.message = message();
    for (auto _ : state) {
        benchmark::DoNotOptimize(request.message.data());
        std::string body = textrel::encodeFormBody(textrel::gatewayForm(request));
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransliterateAndEncode);

// The two passes of the figure above, one at a time.
void BM_TransliterateOnly(benchmark::State& state) {
    const std::string& source = message();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::string latin = textrel::Transliterate(source);
        benchmark::DoNotOptimize(latin.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransliterateOnly);

void BM_EncodeOnly(benchmark::State& state) {
    const std::vector<textrel::FormField> form = {{"dest", "123456"},
                                                  {"smsbody", textrel::Transliterate(message())}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(form.data());
        std::string body = textrel::encodeFormBody(form);
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeOnly);

// The least any transformation into a new text does: a new string holding the
// message's bytes.
void BM_CopyMessage(benchmark::State& state) {
    const std::string& source = message();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::string copy = source;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyMessage);

}  // namespace

BENCHMARK_MAIN();
