#!/usr/bin/env python3
"""Every text the programs show is in the catalogues, and every language is whole.

A string literal with a Cyrillic letter in core/, cli/ or app/ must stand in
_() or N_() (GNU gettext), one in ui/ in tr() or QCoreApplication::translate()
(Qt), unless the list below lets it be. Then po/textrel.pot and each
po/<language>.po hold every text the sources mark, each translated and none
fuzzy (msgfmt --statistics), and each translations/*.ts holds every text of
the windows, none unfinished (lupdate, lrelease).

usage: check_catalogue.py SOURCE_DIR LUPDATE LRELEASE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Files whose Cyrillic literals are data, never a text of the program, and
# why they stay as they are.
ALLOWED_FILES = {
    "core/text/transliterate.cpp": "the letters the transliteration maps",
}
# Single literals that are data, by file and text, and why.
ALLOWED_TEXTS = {
    # A Russian reason in the middle of a line starts with a lower-case
    # letter: the letters, not a text.
    ("core/settings/gateway_settings.cpp", "Не "): "a capital to lower",
    ("core/settings/gateway_settings.cpp", "Н"): "a capital to lower",
    ("core/settings/gateway_settings.cpp", "н"): "a capital to lower",
    # The numbering of a long message's parts, "(II из III) ": the message's
    # own text, which the recipient reads, not a text of the program.
    ("core/outbox/message_split.cpp", " из "): "a part's numbering in the message",
}

GETTEXT_KEYWORDS = ["_", "N_"]
QT_KEYWORDS = ["tr", "translate:2", "QT_TR_NOOP", "QT_TRANSLATE_NOOP:2", "QT_TR_N_NOOP",
               "QT_TRANSLATE_N_NOOP:2"]
CYRILLIC = re.compile("[\u0400-\u04FF]")


def sources(root, folders):
    found = []
    for folder in folders:
        for base, _dirs, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    found.append(os.path.relpath(os.path.join(base, name), root))
    return sorted(found)


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8"), **kwargs)


def entries(po_text):
    """(file, line, msgid) of each entry of xgettext's output with full locations."""
    result = set()
    locations = []
    msgid = None
    for line in po_text.splitlines() + [""]:
        if line.startswith("#: "):
            locations += line[3:].split()
        elif line.startswith("msgid "):
            msgid = unquote(line[6:])
        elif line.startswith('"') and msgid is not None:
            msgid += unquote(line)
        elif line.startswith("msgstr") or line == "":
            if msgid:
                for location in locations:
                    path, _, number = location.rpartition(":")
                    result.add((path, number, msgid))
            locations, msgid = [], None
    return result


def unquote(text):
    escapes = {"n": "\n", "t": "\t", "r": "\r"}
    return re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), text.strip()[1:-1])


def extract(root, files, keywords, output=None):
    command = ["xgettext", "--language=C++", "--from-code=UTF-8", "--force-po", "--no-wrap",
               "--add-location=full", "--output=" + (output or "-")]
    command += ["--extract-all"] if keywords is None else ["-k"] + [
        "--keyword=" + k for k in keywords]
    done = run(command + files, cwd=root)
    if done.returncode != 0:
        sys.exit("xgettext failed: " + done.stderr)
    return done.stdout


def unmarked(root, files, keywords):
    marked = entries(extract(root, files, keywords))
    left = []
    for path, line, msgid in sorted(entries(extract(root, files, None))):
        if not CYRILLIC.search(msgid) or (path, line, msgid) in marked:
            continue
        if path in ALLOWED_FILES or (path, msgid) in ALLOWED_TEXTS:
            continue
        left.append(f"{path}:{line}: not in the catalogue: \"{msgid}\"")
    return left


def main():
    root, lupdate, lrelease = sys.argv[1:4]
    problems = []
    gettext_files = sources(root, ["core", "cli", "app"])
    window_files = sources(root, ["ui"])
    problems += unmarked(root, gettext_files, GETTEXT_KEYWORDS)
    problems += unmarked(root, window_files, QT_KEYWORDS)

    with tempfile.TemporaryDirectory() as work:
        # gettext: the .pot and every .po hold every marked text, translated.
        fresh = os.path.join(work, "fresh.pot")
        extract(root, gettext_files, GETTEXT_KEYWORDS, fresh)
        pot = os.path.join(root, "po", "textrel.pot")
        done = run(["msgcmp", "--use-untranslated", pot, fresh])
        if done.returncode != 0:
            problems.append("po/textrel.pot is not made from the sources (build textrel-pot):\n" +
                            done.stderr)
        languages = sorted(name[:-3] for name in os.listdir(os.path.join(root, "po"))
                           if name.endswith(".po"))
        for language in languages:
            po = os.path.join(root, "po", language + ".po")
            done = run(["msgcmp", po, fresh])
            if done.returncode != 0:
                problems.append(f"po/{language}.po lacks texts of the sources:\n" + done.stderr)
            done = run(["msgfmt", "--check", "--statistics", "--output-file=/dev/null", po])
            if done.returncode != 0 or re.search("fuzzy|untranslated", done.stderr):
                problems.append(f"po/{language}.po is not whole: {done.stderr.strip()}")
            if not os.path.exists(os.path.join(root, "translations", f"textrel_{language}.ts")):
                problems.append(f"po/{language}.po has no translations/textrel_{language}.ts")

        # Qt: lupdate leaves a copy of each .ts as it is, and lrelease reports
        # nothing unfinished.
        for language in languages + ["ru"]:
            name = f"textrel_{language}.ts"
            copy = os.path.join(work, name)
            shutil.copy(os.path.join(root, "translations", name), copy)
            options = ["-no-obsolete", "-locations", "none", "-source-language", "ru", "-I", root]
            if language == "ru":
                options += ["-target-language", "ru", "-pluralonly"]
            done = run([lupdate] + options + [os.path.join(root, f) for f in window_files] +
                       ["-ts", copy])
            if done.returncode != 0:
                problems.append(f"lupdate failed on {name}: {done.stdout}{done.stderr}")
            elif open(copy, encoding="utf-8").read() != open(
                    os.path.join(root, "translations", name), encoding="utf-8").read():
                problems.append(f"translations/{name} is not up to date with the windows "
                                f"(build update_translations): {done.stdout.strip()}")
            done = run([lrelease, copy, "-qm", os.path.join(work, language + ".qm")])
            if done.returncode != 0 or not re.search(r" 0 unfinished", done.stdout) or \
                    "untranslated" in done.stdout:
                problems.append(f"translations/{name} is not whole: {done.stdout.strip()}")

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
