// The message preview of a full field: re-marking its 120 characters after a
// keystroke beside the bare transliteration of the same text, a whole
// keystroke and a repaint with and without the preview, and the tooltip's text.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text/transliterate.h"
#include "ui/message_field.h"
#include "ui/message_preview.h"
#include "ui/qt_text.h"

namespace {

// 120 characters with digits, hyphens and a "#" among Cyrillic: a field full
// of marks, in one block.
const QString& message() {
    static const QString text = [] {
        const QString m = QStringLiteral(
            "Буду в 5, позвони: 8-900-555-12-34. Если не отвечу, напиши или зайди в 7 вечера; "
            "код двери 1234#, этаж 3, кв. 41 - жду!!");
        if (textrel::ui::messageLength(m) != 120) {
            std::fprintf(stderr, "the message holds %lld characters, not 120\n",
                         static_cast<long long>(textrel::ui::messageLength(m)));
            std::abort();
        }
        return m;
    }();
    return text;
}

void BM_TransliterateField(benchmark::State& state) {
    const std::string source = textrel::ui::toCp1251(message(), "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(source.data());
        std::string latin = textrel::Transliterate(source);
        benchmark::DoNotOptimize(latin.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransliterateField);

// What the highlighter does for the changed block after a keystroke: every
// character classified, the marks handed to the block's layout. The layout
// itself is the field's own work and is left out (no widget here).
void BM_RemarkField(benchmark::State& state) {
    QTextDocument document;
    document.setPlainText(message());
    textrel::ui::DroppedCharacterHighlighter highlighter(&document);
    const QTextBlock block = document.firstBlock();
    for (auto _ : state) {
        highlighter.rehighlightBlock(block);
        benchmark::ClobberMemory();
    }
    if (block.layout()->formats().isEmpty()) {
        state.SkipWithError("nothing was marked");
    }
}
BENCHMARK(BM_RemarkField);

// A whole keystroke in a shown field holding 119 characters: a digit typed at
// the end and taken back, with its layout; argument 1 with the preview.
void BM_Keystroke(benchmark::State& state) {
    textrel::ui::MessageField field(nullptr, 120);
    field.resize(225, 113);
    if (state.range(0) == 1) {
        textrel::ui::attachMessagePreview(&field);
    }
    field.setPlainText(message().left(119));
    field.show();
    field.moveCursor(QTextCursor::End);
    QApplication::processEvents();
    for (auto _ : state) {
        QTest::keyClick(&field, Qt::Key_5, Qt::NoModifier);
        QTest::keyClick(&field, Qt::Key_Backspace, Qt::NoModifier);
    }
    state.SetLabel(state.range(0) == 1 ? "with the preview" : "bare field");
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A full repaint of the shown field holding the 120 characters, its marks
// drawn; argument 1 with the preview.
void BM_Paint(benchmark::State& state) {
    textrel::ui::MessageField field(nullptr, 120);
    field.resize(225, 113);
    if (state.range(0) == 1) {
        textrel::ui::attachMessagePreview(&field);
    }
    field.setPlainText(message());
    field.show();
    QApplication::processEvents();
    for (auto _ : state) {
        field.viewport()->repaint();
    }
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ToolTipText(benchmark::State& state) {
    for (auto _ : state) {
        QString tip = textrel::ui::previewToolTip(message());
        benchmark::DoNotOptimize(tip.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToolTipText)->Unit(benchmark::kMicrosecond);

}  // namespace
