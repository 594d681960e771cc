#!/usr/bin/env python3
"""The operator's guide (docs/operator-guide.md) held to the program.

Tables of the guide are marked for this test with an HTML comment on the line before
them, which Markdown does not show:

  <!-- guide-test: strings -->            "No." and "Text": the English string table
  <!-- guide-test: literals DIR... -->    "Text": a string literal of the product code
  <!-- guide-test: codes HEADER... -->    "Code" and "Name": a constant of those headers
  <!-- guide-test: skin-files -->         the names the launcher looks skin files up by
  <!-- guide-test: action-types -->       the button action types
  <!-- guide-test: switches -->           the launcher's command-line switches
  <!-- guide-test: runes FILE -->         the rune letters FILE reports
  <!-- guide-test: keys SECTION -->       the key reference of a section kind ("[Loriat]",
                                          "[Loriat.Buttons.NAME]" ...): row for row what
                                          `tovanel-tool keys` and `tovanel-tool help KEY`
                                          print from the launcher's key catalogue
  <!-- guide-test: user-file-writes -->   the keys the launcher writes into the user file

Every check goes both ways where the code has a list to hold the guide against: every
string-table entry, every failure code of the patch engine's and the support layer's
headers, every skin name, every switch and every configuration key must be in the
guide, and everything the guide says must be in the code. The key catalogue itself is
held to the code that reads keys by the launcher's own catalogue test (config_tests).

The quick start is run as written: its ```sh blocks in one bash session, in order,
against the nginx it starts itself, under Wine; a ```text block after a command block
holds lines its output must show, in that order ("…" stands for any text; a line of
only "…" for lines left out). The block marked "window PROGRAM" starts the launcher
window, which is watched from outside until its patch run ends, then closed; the
block marked "window-status" lists status texts the window must show. Command blocks
of later sections marked "after-quick-start" run after the quick start's, in the same
session and in the guide's order (signing and repairing the quick start's game), each
with the ```text block right after it as its expected output.

After a change of the key catalogue, `guide_test.py --update-reference` rewrites the
rows of the guide's key tables from the tool (keys it lacks go to the last table of
their section kind); it needs Wine (source scripts/wine_env.sh first).

Run: guide_test.py [unittest arguments], with TOVANEL_SOURCE_DIR and
TOVANEL_BINARY_DIR set, and Wine's prefix, server and display ready (scripts/test.sh).
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("TOVANEL_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BINARY = os.environ.get("TOVANEL_BINARY_DIR") or os.path.join(SOURCE, "build")
GUIDE = os.path.join(SOURCE, "docs", "operator-guide.md")
EXAMPLE = os.path.join(SOURCE, "docs", "example.ini")
PRODUCT_DIRS = ["app", "config", "patcher", "launch", "ui", "browser", "media", "support"]
ELLIPSIS = "\u2026"


# ---- Reading the guide ----------------------------------------------------------------

class Table:
    def __init__(self, marker, line, header, rows):
        self.marker = marker  # the words after "guide-test:"
        self.line = line      # line number of the header row
        self.header = header
        self.rows = rows      # lists of cell texts

    def where(self, row_index=None):
        if row_index is None:
            return "guide line %d" % self.line
        return "guide line %d" % (self.line + 2 + row_index)


class Block:
    def __init__(self, info, marker, line, text):
        self.info = info      # "sh", "text", ...
        self.marker = marker  # words of a marker comment right before it, or None
        self.line = line      # line number of the opening fence
        self.text = text


MARKER = re.compile(r"^<!--\s*guide-test:\s*(.*?)\s*-->\s*$")


def split_cells(row):
    """The cells of a table row; "\\|" is a "|" inside a cell."""
    body = row.strip()
    if body.startswith("|"):
        body = body[1:]
    if body.endswith("|") and not body.endswith("\\|"):
        body = body[:-1]
    return [cell.strip().replace("\\|", "|") for cell in re.split(r"(?<!\\)\|", body)]


def read_guide(path=GUIDE):
    """The marked tables, and every fenced block with the marker before it and the
    section ("## " heading) it is in."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    tables, blocks = [], []
    pending = None  # (marker words, line) waiting for its table or block
    section = None
    i = 0
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m:
            if pending:
                raise AssertionError("guide line %d: marker '%s' has no table or block" % pending[::-1])
            pending = (m.group(1), i + 1)
            i += 1
            continue
        if line.startswith("## "):
            section = line[3:].strip()
        if line.startswith("```"):
            info = line[3:].strip()
            start = i
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            blocks.append((section, Block(info, pending[0] if pending else None, start + 1, "\n".join(body))))
            pending = None
            i += 1
            continue
        if line.startswith("|") and pending:
            start = i
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            if len(rows) < 3 or not re.match(r"^\|[\s|:-]+\|$", rows[1]):
                raise AssertionError("guide line %d: a marked table needs a header, a rule and rows" % (start + 1))
            tables.append(Table(pending[0], start + 1, split_cells(rows[0]), [split_cells(r) for r in rows[2:]]))
            pending = None
            continue
        if line.strip() and pending and not line.startswith("|"):
            raise AssertionError("guide line %d: marker '%s' is not followed by a table or block" % (pending[1], pending[0]))
        i += 1
    if pending:
        raise AssertionError("guide line %d: marker '%s' has no table or block" % (pending[1], pending[0]))
    return tables, blocks


def code_span(cell):
    """The text of the cell's first `code span`, or None."""
    m = re.search(r"`([^`]*)`", cell)
    return m.group(1) if m else None


def code_spans(cell):
    return re.findall(r"`([^`]*)`", cell)


# ---- Reading the code -------------------------------------------------------------------

def product_files(dirs, extensions=(".cpp", ".h")):
    """The product's source files below the folders, without tests and benchmarks."""
    found = []
    for d in dirs:
        root = os.path.join(SOURCE, d)
        if os.path.isfile(root):
            found.append(root)
            continue
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [s for s in subfolders if s not in ("tests", "benchmarks")]
            found.extend(os.path.join(folder, f) for f in files if f.endswith(extensions))
    return sorted(found)


def string_literals(path):
    """The string literals of a C++ file, adjacent ones joined as the compiler joins
    them, with \\" and \\' shown as the characters (other escapes stay as written)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    literals = []
    current = None  # pieces of the literal being joined
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            if current is not None:
                literals.append("".join(current))
                current = None
            i = j + 1
            continue
        if c == '"':
            j = i + 1
            piece = []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    piece.append(text[j + 1] if text[j + 1] in "\"'" else text[j:j + 2])
                    j += 2
                else:
                    piece.append(text[j])
                    j += 1
            if current is None:
                current = []
            current.append("".join(piece))
            i = j + 1
            continue
        if not c.isspace() and current is not None:
            literals.append("".join(current))
            current = None
        i += 1
    if current is not None:
        literals.append("".join(current))
    return literals


def literals_of(dirs):
    found = []
    for path in product_files(dirs):
        found.extend(string_literals(path))
    return found


CONSTANT = re.compile(r"constexpr\s+(RESULT|uint32_t)\s+(\w+)\s*=\s*(?:\(RESULT\)\s*)?(0x[0-9A-Fa-f]+|\w+)\s*;")


def header_constants(path):
    """NAME -> (type, value text) of the constexpr codes and flags of a header."""
    with open(path, encoding="utf-8") as f:
        return {m.group(2): (m.group(1), m.group(3)) for m in CONSTANT.finditer(f.read())}


def resolved(constants, name, seen=()):
    """The value of a constant, following names of other constants."""
    kind, value = constants[name]
    if value.lower().startswith("0x"):
        return int(value, 16)
    if value.isdigit():
        return int(value)
    if value in seen:
        raise AssertionError("constant %s refers to itself" % name)
    return resolved(constants, value, seen + (name,))


def is_failure_code(name, kind, value):
    """The codes a guide table must list: failures of the RESULT family and the
    handlers' own codes."""
    if name.startswith("HANCODE_"):
        return True
    return kind == "RESULT" and value & 0x80000000 != 0


def string_table():
    """Number -> English text (as written in the resource script, "" shown as ")."""
    with open(os.path.join(SOURCE, "resources", "resource_ids.h"), encoding="utf-8") as f:
        ids = {m.group(1): int(m.group(2)) for m in re.finditer(r"#define\s+(IDS_\w+)\s+(\d+)", f.read())}
    texts = {}
    with open(os.path.join(SOURCE, "resources", "strings_en.rc"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r'^\s*(IDS_\w+)\s+"((?:[^"]|"")*)"\s*$', line)
            if m:
                if m.group(1) not in ids:
                    raise AssertionError("strings_en.rc: %s has no number in resource_ids.h" % m.group(1))
                texts[ids[m.group(1)]] = m.group(2).replace('""', '"')
    return texts


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


# ---- Running Windows programs -------------------------------------------------------------

def wine(*args, cwd=None, timeout=120):
    """Runs a Windows program; (exit code, output). The output goes through a file:
    Wine's helper processes may keep a pipe open after the program ended."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.call(["wine"] + list(args), cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        return code, out.read().decode("utf-8", "replace").replace("\r", "")


def wine_stdout(*args, cwd=None, timeout=120):
    """Runs a Windows program; (exit code, its standard output alone), without what
    Wine says on standard error."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.call(["wine"] + list(args), cwd=cwd, stdout=out, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        return code, out.read().decode("utf-8", "replace").replace("\r", "")


def windows_path(path):
    return subprocess.check_output(["winepath", "-w", path], stderr=subprocess.DEVNULL).decode().strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def work_folder(name):
    folder = os.path.join(BINARY, "docs", "guide-test", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


# ---- The key catalogue, as the tool prints it -----------------------------------------------

TOOL = os.path.join(BINARY, "app", "tovanel-tool.exe")
# How `tovanel-tool help` is asked for a key of each section kind.
KIND_PREFIX = {"[Loriat]": "Loriat.", "[Loriat.Buttons.NAME]": "Loriat.Buttons.",
               "[Loriat.Browsers.NAME]": "Loriat.Browsers.", "[Loriat.Patchers.NAME]": "Loriat.Patchers.",
               "[Loriat.PatchRenameList]": None}
HELP_HEADER = re.compile(r"^(\[[^\]]+\]) (\S+)$")


class KeyReference:
    def __init__(self, section, key, type_text, default, example, text):
        self.section, self.key = section, key
        self.type, self.default, self.example, self.text = type_text, default, example, text

    def markdown_row(self):
        """The row of the guide's table for this key."""
        key = self.key if self.section == "[Loriat.PatchRenameList]" else "`%s`" % self.key
        default = self.default if self.default in ("(empty)", "invalid") else "`%s`" % self.default
        return "| %s | %s | %s | `%s` | %s |" % (key, self.type, default, self.example, self.text)


def read_help_blocks(text):
    """(section, key) -> KeyReference from the output of `tovanel-tool help`."""
    found = {}
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = HELP_HEADER.match(lines[i])
        if not m:
            i += 1
            continue
        fields = {}
        i += 1
        while i < len(lines) and re.match(r"^  (type|default|example): ", lines[i]):
            name, value = lines[i].strip().split(":", 1)
            fields[name] = value.strip()
            i += 1
        if i < len(lines) and not lines[i].strip():
            i += 1
        words = []
        while i < len(lines) and lines[i].startswith("  "):
            words.append(lines[i].strip())
            i += 1
        found[(m.group(1), m.group(2))] = KeyReference(m.group(1), m.group(2), fields.get("type"),
                                                       fields.get("default"), fields.get("example"), " ".join(words))
    return found


_reference = None


def tool_reference():
    """Every key of the catalogue, in its order: a list of KeyReference."""
    global _reference
    if _reference is not None:
        return _reference
    code, listing = wine_stdout(TOOL, "keys")
    if code != 0:
        raise AssertionError("tovanel-tool keys: exit code %d\n%s" % (code, listing))
    keys = [tuple(line.split("\t")[:2]) for line in listing.split("\n") if line.strip()]
    queries = ["Loriat.PatchRenameList" if KIND_PREFIX[section] is None else KIND_PREFIX[section] + key
               for section, key in keys]
    code, text = wine_stdout(TOOL, "help", *queries)
    if code != 0:
        raise AssertionError("tovanel-tool help: exit code %d\n%s" % (code, text))
    blocks = read_help_blocks(text)
    missing = [k for k in keys if k not in blocks]
    if missing:
        raise AssertionError("tovanel-tool help printed no reference of %s" % missing)
    _reference = [blocks[k] for k in keys]
    return _reference


def normalized(text):
    return " ".join(text.split())


def update_reference(path=GUIDE):
    """Rewrites the rows of the guide's key tables from the tool; returns what changed."""
    reference = tool_reference()
    by_key = {(r.section, r.key): r for r in reference}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, listed, last_table_end = [], set(), {}
    kind = None
    changes = []
    i = 0
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m and m.group(1).split()[0] == "keys":
            kind = m.group(1).split(None, 1)[1]
            out.append(line)
            i += 1
            out.extend(lines[i:i + 2])  # header and rule
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                key = split_cells(lines[i])[0].strip("`")
                row = by_key.get((kind, key))
                if row is None:
                    changes.append("removed %s %s" % (kind, key))
                else:
                    listed.add((kind, key))
                    if row.markdown_row() != lines[i]:
                        changes.append("rewrote %s %s" % (kind, key))
                    out.append(row.markdown_row())
                i += 1
            last_table_end[kind] = len(out)
            continue
        out.append(line)
        i += 1
    # Keys no table lists, after the last table of their kind (from the end, so the
    # places stay valid).
    additions = {}
    for row in reference:
        if (row.section, row.key) not in listed:
            additions.setdefault(row.section, []).append(row.markdown_row())
            changes.append("added %s %s" % (row.section, row.key))
    for section in sorted(additions, key=lambda k: -last_table_end.get(k, 0)):
        if section not in last_table_end:
            raise AssertionError("the guide has no key table of %s" % section)
        at = last_table_end[section]
        out[at:at] = additions[section]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    return changes


# ---- The tables -----------------------------------------------------------------------------

class GuideTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tables, cls.blocks = read_guide()

    def marked(self, word):
        found = [t for t in self.tables if t.marker.split()[0] == word]
        self.assertTrue(found, "the guide has no table marked '%s'" % word)
        return found

    def column(self, table, *names):
        for name in names:
            if name in table.header:
                return table.header.index(name)
        self.fail("%s: no column %s in %s" % (table.where(), " or ".join(names), table.header))

    def test_every_message_number_has_the_string_tables_text(self):
        texts = string_table()
        listed = {}
        for table in self.marked("strings"):
            number_at, text_at = self.column(table, "No."), self.column(table, "Text")
            for i, row in enumerate(table.rows):
                with self.subTest(row=row[number_at]):
                    number = int(row[number_at])
                    self.assertIn(number, texts, "%s: %d is no entry of the string table" % (table.where(i), number))
                    self.assertEqual(code_span(row[text_at]), texts[number], "%s: the text of %d" % (table.where(i), number))
                    self.assertNotIn(number, listed, "%s: %d is listed twice" % (table.where(i), number))
                    listed[number] = True
        self.assertEqual(sorted(set(texts) - set(listed)), [], "string-table entries the guide does not list")

    def test_every_fixed_message_is_the_codes_text(self):
        for table in self.marked("literals"):
            dirs = table.marker.split()[1:]
            self.assertTrue(dirs, "%s: name the folders to look in" % table.where())
            literals = literals_of(dirs)
            text_at = self.column(table, "Text")
            for i, row in enumerate(table.rows):
                text = code_span(row[text_at])
                with self.subTest(text=text):
                    self.assertTrue(text, "%s: no text" % table.where(i))
                    self.assertTrue(any(text in literal for literal in literals),
                                    "%s: no string of %s holds \"%s\"" % (table.where(i), " ".join(dirs), text))

    def test_every_code_is_the_headers_constant_and_every_failure_code_is_listed(self):
        headers = product_files(["patcher"], (".h",)) + [os.path.join(SOURCE, p) for p in
                                                         ("support/result.h", "ui/png_decoder.h")]
        constants = {}
        for h in headers:
            constants.update(header_constants(h))
        listed = set()
        for table in self.marked("codes"):
            named = table.marker.split()[1:]
            self.assertTrue(named, "%s: name the headers of the codes" % table.where())
            own = {}
            for h in named:
                own.update(header_constants(os.path.join(SOURCE, h)))
            code_at, name_at = self.column(table, "Code"), self.column(table, "Name")
            for i, row in enumerate(table.rows):
                name = code_span(row[name_at])
                with self.subTest(name=name):
                    self.assertIn(name, own, "%s: %s is not defined in %s" % (table.where(i), name, " ".join(named)))
                    self.assertEqual(int(row[code_at].strip("`"), 16), resolved(constants, name),
                                     "%s: the value of %s" % (table.where(i), name))
                    listed.add(name)
        missing = []
        for h in headers:
            for name, (kind, _) in header_constants(h).items():
                if is_failure_code(name, kind, resolved(constants, name)) and name not in listed:
                    missing.append("%s (%s)" % (name, os.path.relpath(h, SOURCE)))
        self.assertEqual(missing, [], "failure codes the guide's tables do not list")

    def test_skin_files_are_the_names_the_launcher_looks_up(self):
        (table,) = self.marked("skin-files")
        at = self.column(table, "Looked up as")
        guide_names = set()
        for row in table.rows:
            span = code_span(row[at])
            if span and re.fullmatch(r"[A-Z]+", span):
                guide_names.add(span)
        tool = read("app/tool/skin_resources.cpp")
        code_names = set()
        for array in ("kSkinImages", "kCursors", "kSounds"):
            m = re.search(array + r"\[\]\s*=\s*\{([^}]*)\}", tool)
            self.assertIsNotNone(m, "skin_resources.cpp: no %s" % array)
            code_names.update(re.findall(r'"([A-Z]+)"', m.group(1)))
        self.assertEqual(guide_names, code_names, "the skin's fixed names: the guide against brand's lists")
        # And the launcher itself asks for each of them.
        launcher = literals_of(["app", "ui"])
        for name in sorted(code_names):
            with self.subTest(name=name):
                self.assertIn(name, launcher, "the launcher never looks up %s" % name)

    def test_action_types_are_the_launchers(self):
        (table,) = self.marked("action-types")
        at = self.column(table, "ActionType")
        guide_types = [int(row[at]) for row in table.rows]
        enum = read("ui/button_registry.h")
        body = re.search(r"enum ButtonActionType \{(.*?)\};", enum, re.S).group(1)
        code_types = [int(v) for v in re.findall(r"BUTTON_\w+\s*=\s*(\d+)", body)]
        self.assertEqual(guide_types, code_types)

    def test_switches_are_the_launchers(self):
        (table,) = self.marked("switches")
        at = self.column(table, "Switch")
        guide_switches = {s for row in table.rows for s in code_spans(row[at])}
        code = read("app/launcher_main.cpp")
        code_switches = set(re.findall(r'strcmp\(a, "([^"]+)"\)', code))
        self.assertEqual(guide_switches, code_switches)

    def test_runes_are_the_ones_the_code_reports(self):
        for table in self.marked("runes"):
            (path,) = table.marker.split()[1:]
            at = self.column(table, "Rune")
            guide_runes = [row[at] for row in table.rows]
            code = read(path)
            code_runes = re.findall(r"(?:Error\(\w+,\s*|\{0, 0, )'([A-Z])'", code)
            self.assertEqual(sorted(guide_runes), sorted(set(code_runes)), "%s: the runes of %s" % (table.where(), path))
            self.assertEqual(len(guide_runes), len(set(guide_runes)), "%s: a rune listed twice" % table.where())

    def test_every_link_inside_the_guide_has_its_heading(self):
        with open(GUIDE, encoding="utf-8") as f:
            text = f.read()
        outside_blocks = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
        anchors = set()
        for heading in re.findall(r"^#{1,6} (.+)$", outside_blocks, re.M):
            # The anchors a Markdown renderer gives headings: lower case, punctuation
            # dropped, blanks as "-", a number after repeats.
            slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
            name, n = slug, 1
            while name in anchors:
                name = "%s-%d" % (slug, n)
                n += 1
            anchors.add(name)
        for target in re.findall(r"\]\(#([^)]+)\)", outside_blocks):
            with self.subTest(link=target):
                self.assertIn(target, anchors, "a link to a heading the guide does not have")

    def test_the_key_reference_is_the_catalogues_row_for_row_both_ways(self):
        reference = tool_reference()
        by_key = {(r.section, r.key): r for r in reference}
        listed = set()
        for table in self.marked("keys"):
            kind = table.marker.split(None, 1)[1]
            self.assertIn(kind, KIND_PREFIX, "%s: no section kind %s" % (table.where(), kind))
            at = {name: self.column(table, name) for name in ("Key", "Type", "Default", "Example", "What it does")}
            for i, row in enumerate(table.rows):
                key = row[at["Key"]].strip("`")
                with self.subTest(section=kind, key=key):
                    self.assertIn((kind, key), by_key, "%s: %s is no key of %s in the catalogue" % (
                        table.where(i), key, kind))
                    self.assertNotIn((kind, key), listed, "%s: %s %s is listed twice" % (table.where(i), kind, key))
                    listed.add((kind, key))
                    want = by_key[(kind, key)]
                    got = KeyReference(kind, key, row[at["Type"]], row[at["Default"]].strip("`"),
                                       row[at["Example"]].strip("`"), row[at["What it does"]])
                    for field in ("type", "default", "example"):
                        self.assertEqual(getattr(got, field), getattr(want, field), "%s: %s of %s; the row is\n%s" % (
                            table.where(i), field, key, want.markdown_row()))
                    self.assertEqual(normalized(got.text), normalized(want.text), "%s: what %s does; the row is\n%s" % (
                        table.where(i), key, want.markdown_row()))
        missing = ["%s %s" % (r.section, r.key) for r in reference if (r.section, r.key) not in listed]
        self.assertEqual(missing, [], "keys of the catalogue the guide's reference lacks "
                                      "(guide_test.py --update-reference adds them)")

    def test_the_user_file_keys_are_the_ones_the_launcher_writes(self):
        (table,) = self.marked("user-file-writes")
        at = self.column(table, "Key")
        guide_keys = sorted(code_span(row[at]) for row in table.rows)
        written = sorted(r.key for r in tool_reference() if "written back" in r.type)
        self.assertEqual(guide_keys, written)

    def test_every_marked_table_is_checked(self):
        known = {"strings", "literals", "codes", "skin-files", "action-types", "switches", "runes", "keys",
                 "user-file-writes"}
        for table in self.tables:
            self.assertIn(table.marker.split()[0], known, "%s: unknown marker" % table.where())


# ---- The configuration template -------------------------------------------------------------

class ExampleConfiguration(unittest.TestCase):
    def test_example_compiles_and_passes_the_launchers_configuration_check(self):
        folder = work_folder("example")
        tool = os.path.join(BINARY, "app", "tovanel-tool.exe")
        shutil.copy(EXAMPLE, os.path.join(folder, "example.ini"))
        shutil.copy(os.path.join(BINARY, "app", "tovanel.exe"), os.path.join(folder, "tovanel.exe"))
        # --strict: the template has no key or section the launcher never reads.
        code, out = wine(tool, "bini", "compile", "example.ini", "example.bini", "--strict", cwd=folder)
        self.assertEqual(code, 0, out)
        self.assertRegex(out, r"example\.bini: \d+ keys, \d+ strings")
        code, dump = wine(tool, "bini", "dump", "example.bini", cwd=folder)
        self.assertEqual(code, 0, dump)
        self.assertIn("ConfigIsReady=1", dump.split("\n"))
        # brand reads the configuration as the launcher will, and refuses what the
        # launcher would refuse.
        code, out = wine(tool, "brand", "tovanel.exe", "example.ini", "checked.exe", "--strict", cwd=folder)
        self.assertEqual(code, 0, out)
        self.assertIn("checked.exe: ready and unsigned", out)
        self.assertNotIn("warning", out)

    def test_the_templates_commented_keys_are_keys_of_their_sections(self):
        # A line ";KEY=VALUE" shows a key the operator may set: it must be one the
        # launcher reads in that section, so uncommenting it never gives a warning.
        folder = work_folder("example-uncommented")
        with open(EXAMPLE, encoding="utf-8") as f:
            lines = f.read().split("\n")
        uncommented = [re.sub(r"^;(\[?[A-Za-z_][\w.#]*[\]=])", r"\1", line) for line in lines]
        uncommented = [line.split("  ")[0] if not line.startswith(";") else line for line in uncommented]
        self.assertGreater(sum(1 for a, b in zip(lines, uncommented) if a != b), 20, "the template's commented keys")
        with open(os.path.join(folder, "all.ini"), "w", encoding="utf-8") as f:
            f.write("\n".join(uncommented))
        code, out = wine(TOOL, "bini", "compile", "all.ini", "all.bini", "--strict", cwd=folder)
        self.assertEqual(code, 0, out)
        self.assertNotIn("warning", out)

    def test_the_configuration_check_refuses_a_broken_example(self):
        # The check above can fail: the same template with its patcher broken is refused.
        folder = work_folder("example-broken")
        tool = os.path.join(BINARY, "app", "tovanel-tool.exe")
        with open(EXAMPLE, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("\nWebPath=/patch/\n", text)
        with open(os.path.join(folder, "broken.ini"), "w", encoding="utf-8") as f:
            f.write(text.replace("\nWebPath=/patch/\n", "\nWebPath=/patch\n"))
        shutil.copy(os.path.join(BINARY, "app", "tovanel.exe"), os.path.join(folder, "tovanel.exe"))
        code, out = wine(tool, "brand", "tovanel.exe", "broken.ini", "checked.exe", cwd=folder)
        self.assertEqual(code, 1, out)
        self.assertIn("Patcher WebPath must end in slash (/).", out)
        self.assertFalse(os.path.exists(os.path.join(folder, "checked.exe")))


# ---- The quick start ---------------------------------------------------------------------------

def expected_lines(text):
    return [line.strip() for line in text.split("\n") if line.strip() and line.strip() != ELLIPSIS]


def line_pattern(expected):
    return re.compile("^" + ".*".join(re.escape(part) for part in expected.split(ELLIPSIS)) + "$")


def missing_lines(expected, actual):
    """The expected lines that do not show, in order, among the actual lines."""
    actual = [line.strip() for line in actual.replace("\r", "").split("\n")]
    at = 0
    missing = []
    for line in expected:
        pattern = line_pattern(line)
        found = next((j for j in range(at, len(actual)) if pattern.match(actual[j])), None)
        if found is None:
            missing.append(line)
        else:
            at = found + 1
    return missing


def bmp_size_and_pixel(path, x, y):
    """Width, height and the (r, g, b) at x, y of a 24-bit BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    if bits != 24:
        raise AssertionError("%s: %d bits per pixel" % (path, bits))
    stride = (width * 3 + 3) // 4 * 4
    row = (abs(height) - 1 - y) if height > 0 else y
    b, g, r = data[offset + row * stride + x * 3: offset + row * stride + x * 3 + 3]
    return width, abs(height), (r, g, b)


class QuickStart(unittest.TestCase):
    def quick_start_blocks(self):
        """The quick start's blocks, then the command blocks marked "after-quick-start",
        each with the ```text block that comes right after it."""
        _, blocks = read_guide()
        chosen = []
        after_run = False
        for section, b in blocks:
            if section == "Quick start":
                chosen.append(b)
                continue
            if b.info == "sh" and b.marker == "after-quick-start":
                chosen.append(b)
                after_run = True
                continue
            if b.info == "text" and after_run and b.marker is None:
                chosen.append(b)
            after_run = False
        return chosen

    def build_script(self, blocks, out_folder):
        """One bash script of the command blocks; returns it with the expectations
        (block number -> expected lines) and the window's expected statuses."""
        lines = ["set -e", "guide_block() { printf '\\n@@guide-block %s\\n' \"$1\"; }"]
        expectations = {}
        statuses = []
        number = 0
        previous = None
        for block in blocks:
            if block.info == "sh":
                number += 1
                previous = number
                lines.append("guide_block %d" % number)
                if block.marker and block.marker.startswith("window"):
                    program = block.marker.split()[1]
                    lines += [
                        'guide_program=$(winepath -w "$PWD/%s")' % program,
                        "(",
                        block.text,
                        ') > "%s/window-block.log" 2>&1 &' % out_folder,
                        "guide_window=$!",
                        "guide_watch=0",
                        'wine "$GUIDE_WATCHER" --attach "$guide_program" "$(winepath -w "%s/window.bmp")" 120 '
                        '> "%s/watch.log" 2>&1 </dev/null || guide_watch=$?' % (out_folder, out_folder),
                        "guide_launcher=0",
                        'wait "$guide_window" || guide_launcher=$?',
                        'echo "@@guide-window watcher=$guide_watch launcher=$guide_launcher"',
                        '[ "$guide_watch" = 0 ] && [ "$guide_launcher" = 0 ]',
                    ]
                else:
                    lines.append(block.text)
            elif block.info == "text" and block.marker == "window-status":
                statuses = expected_lines(block.text)
            elif block.info == "text" and previous is not None:
                self.assertNotIn(previous, expectations, "guide line %d: two output blocks for one command block" % block.line)
                expectations[previous] = (block.line, expected_lines(block.text))
        lines.append("guide_block end")
        return "\n".join(lines) + "\n", expectations, statuses, number

    def test_quick_start_runs_as_written(self):
        blocks = self.quick_start_blocks()
        self.assertTrue(any(b.info == "sh" for b in blocks), "the quick start has no commands")
        self.assertTrue(any(b.marker and b.marker.startswith("window ") for b in blocks), "no window block")
        work = work_folder("quick-start")
        out_folder = os.path.join(work, "out")
        os.makedirs(out_folder)
        # The release the guide starts from: the two programs and docs/.
        release = os.path.join(work, "release")
        os.makedirs(os.path.join(release, "docs"))
        for program in ("tovanel.exe", "tovanel-tool.exe"):
            shutil.copy(os.path.join(BINARY, "app", program), release)
        shutil.copy(EXAMPLE, os.path.join(release, "docs", "example.ini"))
        shutil.copy(GUIDE, os.path.join(release, "docs", "operator-guide.md"))

        script, expectations, statuses, count = self.build_script(blocks, out_folder)
        with open(os.path.join(work, "quick-start.sh"), "w") as f:
            f.write(script)
        env = dict(os.environ, TOVANEL=release, PORT=str(free_port()),
                   GUIDE_WATCHER=os.path.join(BINARY, "tests", "watch-launcher.exe"))
        log = os.path.join(out_folder, "quick-start.log")
        try:
            with open(log, "wb") as out:
                code = subprocess.call(["bash", os.path.join(work, "quick-start.sh")], cwd=work, env=env,
                                       stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=400)
        finally:
            self.stop_nginx(os.path.join(work, "mygame", "site", "logs", "nginx.pid"))
        with open(log, encoding="utf-8", errors="replace") as f:
            output = f.read().replace("\r", "")
        parts = re.split(r"^@@guide-block (\S+)$", output, flags=re.M)
        outputs = dict(zip(parts[1::2], parts[2::2]))
        ran = [k for k in parts[1::2] if k != "end"]
        if code != 0 or "end" not in outputs:
            last = ran[-1] if ran else "none"
            self.fail("the quick start stopped in command block %s of %d (exit code %d):\n%s%s" % (
                last, count, code, outputs.get(last, output)[-4000:], self.window_logs(out_folder)))
        for number, (line, expected) in sorted(expectations.items()):
            with self.subTest(block=number):
                self.assertEqual(missing_lines(expected, outputs[str(number)]), [],
                                 "guide line %d: output of command block %d:\n%s" % (line, number, outputs[str(number)]))
        with open(os.path.join(out_folder, "watch.log"), encoding="utf-8", errors="replace") as f:
            watched = f.read().replace("\r", "")
        seen = [m.group(1) for m in re.finditer(r"^\s*status: (.*)$", watched, re.M)]
        self.assertTrue(statuses, "the guide lists no window status")
        self.assertEqual(missing_lines(statuses, "\n".join(seen)), [], "the window's statuses:\n" + watched)
        self.check_window_picture(os.path.join(out_folder, "window.bmp"))

    def check_window_picture(self, path):
        # The window is the skin the quick start drew: 640 x 400, its gradient starting
        # at #1d3557 at the top (the picture is kept beside the log, as PNG, to look at).
        self.assertTrue(os.path.exists(path), "no picture of the window")
        width, height, top = bmp_size_and_pixel(path, 320, 1)
        self.assertEqual((width, height), (640, 400))
        for got, want in zip(top, (0x1D, 0x35, 0x57)):
            self.assertLessEqual(abs(got - want), 6, "the top of the window: %s" % (top,))
        if shutil.which("convert"):
            subprocess.call(["convert", path, path[:-4] + ".png"])

    @staticmethod
    def window_logs(out_folder):
        text = ""
        for name in ("watch.log", "window-block.log"):
            path = os.path.join(out_folder, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text += "\n--- %s:\n%s" % (name, f.read().replace("\r", ""))
        return text

    @staticmethod
    def stop_nginx(pid_file):
        # The guide's last block stops it; after a failure it may still run.
        if not os.path.exists(pid_file):
            return
        try:
            with open(pid_file) as f:
                pid = int(f.read().strip())
            os.kill(pid, 15)
        except (ValueError, OSError):
            pass


if __name__ == "__main__":
    if sys.argv[1:] == ["--update-reference"]:
        for change in update_reference() or ["the key tables are the catalogue's already"]:
            print(change)
        sys.exit(0)
    unittest.main(verbosity=2)
