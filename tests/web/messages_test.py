#!/usr/bin/env python3
"""The page's catalogues of messages (web/messages/*.json), one per language.

Fails when a message has no translation: every catalogue must hold the same
keys as the English one, each with the same {names} to fill in, the same
markup (a link's id included, which the script finds it by), and a text in
every form; every key that the page's script or markup looks up must be in
them, and every key in them must be looked up somewhere; the pictures'
texts ("figure.*") must be the English that the C++ draws them with; and the
page must be built with every catalogue there is.
"""

import glob
import importlib.machinery
import importlib.util
import json
import os
import re
import sys

REFERENCE = "en"


def panel_messages(web):
    """The English activity messages that the build makes from docs/activities.md,
    by the one rule that makes them (scripts/document-figures)."""
    root = os.path.dirname(os.path.abspath(web))
    loader = importlib.machinery.SourceFileLoader(
        "document_figures", os.path.join(root, "scripts", "document-figures"))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module.panel_messages(os.path.join(root, "docs", "activities.md"))


def forms(message):
    """A message's texts: its one text, or its forms by number."""
    return list(message.values()) if isinstance(message, dict) else [message]


def names(message):
    return sorted({name for text in forms(message) for name in re.findall(r"\{([A-Za-z]+)\}", text)})


def markup(message):
    return sorted({tag for text in forms(message) for tag in re.findall(r"<[^>]+>", text)})


def check(web):
    failures = []
    catalogues = {}
    for path in sorted(glob.glob(os.path.join(web, "messages", "*.json"))):
        with open(path, encoding="utf-8") as file:
            catalogues[os.path.splitext(os.path.basename(path))[0]] = json.load(file)
    reference = catalogues.get(REFERENCE)
    if reference is None:
        return [f"no catalogue {REFERENCE}.json in {web}/messages"]
    reference.update(panel_messages(web))

    for language, catalogue in catalogues.items():
        for key in sorted(set(reference) - set(catalogue)):
            failures.append(f"{language}: no translation of {key!r}")
        for key in sorted(set(catalogue) - set(reference)):
            failures.append(f"{language}: {key!r} is not an English message")
        for key in sorted(set(reference) & set(catalogue)):
            mine, theirs = catalogue[key], reference[key]
            if isinstance(mine, dict) != isinstance(theirs, dict) or \
                    (isinstance(mine, dict) and "other" not in mine):
                failures.append(f"{language}: {key!r} has forms by number where English has "
                                "none, or the other way round, or lacks the form \"other\"")
            if any(not isinstance(text, str) or not text.strip() for text in forms(mine)):
                failures.append(f"{language}: {key!r} is empty")
                continue
            if names(mine) != names(theirs):
                failures.append(f"{language}: {key!r} fills in {names(mine)}, English "
                                f"{names(theirs)}")
            if markup(mine) != markup(theirs):
                failures.append(f"{language}: {key!r} has the markup {markup(mine)}, English "
                                f"{markup(theirs)}")

    sources = {}
    for path in sorted(glob.glob(os.path.join(web, "*.js")) + [os.path.join(web, "shell.html")]):
        with open(path, encoding="utf-8") as file:
            sources[os.path.basename(path)] = file.read()
    for name, text in sources.items():
        looked_up = re.findall(r"\bsay\(\s*'([^']+)'", text) + \
            re.findall(r'data-say(?:-html|-label)?="([^"]+)"', text)
        for key in looked_up:
            if key not in reference:
                failures.append(f"{name} looks up {key!r}, which no catalogue holds")
    quoted = set()
    for text in sources.values():
        quoted.update(re.findall(r"'([^'\s]+)'", text))
        quoted.update(re.findall(r'data-say(?:-html|-label)?="([^"]+)"', text))
    for key in sorted(set(reference) - quoted):
        failures.append(f"{REFERENCE}: {key!r} is looked up nowhere")

    failures += check_picture_words(web, reference)
    with open(os.path.join(web, "CMakeLists.txt"), encoding="utf-8") as file:
        built = re.search(r"set\(page_languages ([^)]*)\)", file.read())
    if built is None or sorted(built[1].split()) != sorted(catalogues):
        failures.append(f"the page is built with the languages "
                        f"{built[1].split() if built else []}, not with {sorted(catalogues)}")
    return failures


# A text of the pictures in their C++: its key and its English (one string
# literal, or several side by side), as in words.text("figure.hit", "hit")
# or words.fill("figure.b", "b = {b}", ...).
PICTURE_WORD = re.compile(r'words\.(?:text|fill)\(\s*"(figure\.[A-Za-z]+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def cpp_text(literals):
    """The text of C++ string literals side by side: their \\uXXXX escapes decoded."""
    text = "".join(LITERAL.findall(literals))
    return re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m[1], 16)), text)


def check_picture_words(web, reference):
    """The pictures that the C++ draws for the page take their texts from the
    catalogues' "figure.*" keys, English where none is given: the English
    catalogue must hold each key the C++ names with the C++'s own English
    (else the English page's pictures would differ from beam-scan's), and
    every "figure.*" key must be one that the C++ names."""
    failures = []
    named = {}
    experiments = os.path.join(web, "..", "experiments")
    for path in sorted(glob.glob(os.path.join(experiments, "*", "*.cpp"))):
        with open(path, encoding="utf-8") as file:
            for key, english in PICTURE_WORD.findall(file.read()):
                named.setdefault(key, set()).add(cpp_text(english))
    if not named:
        return [f"no picture texts found in {experiments}"]
    for key, englishes in sorted(named.items()):
        if len(englishes) > 1:
            failures.append(f"the C++ gives {key!r} several English texts: {sorted(englishes)}")
        elif key not in reference:
            failures.append(f"the C++ names {key!r}, which no catalogue holds")
        elif reference[key] not in englishes:
            failures.append(f"{REFERENCE}: {key!r} is {reference[key]!r}, the C++'s English "
                            f"{next(iter(englishes))!r}")
    for key in sorted(k for k in reference if k.startswith("figure.") and k not in named):
        failures.append(f"{REFERENCE}: {key!r} is a picture's text that the C++ names nowhere")
    return failures


def main():
    web = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..",
                                                             "web")
    failures = check(web)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print(f"the catalogues in {os.path.join(web, 'messages')} hold the same messages")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
