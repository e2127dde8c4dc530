#!/usr/bin/env python3
"""Generates the engine's internal-call bindings from the binding manifests.

Reads one manifest per binding family (docs/bindings.md describes the format) and writes, into
the output folder:
  <Family>.gen.cpp       per family: a thunk per row, the generated accessor and stub bodies, the
                         tables s_IcallNames and s_IcallFuncs, the export function and, for a
                         family of the player, its static registration object;
  <Unit>Bodies.gen.h     the prototype of every body (custom, accessor, stub) and the manifest's
                         log constants;
  <Unit>Families.gen.cpp the families' tables in order and, for the player's families,
                         sMonoBindingsRegistration;
  <Unit>Layouts.gen.cpp  the layout table of the declared records, handle classes and wrapper
                         fields, and the static_asserts of their native mirrors;
  <C# file>              the extern members (in partial classes) and the record fields.

Only Python's standard library is used. A manifest that cannot be turned into code is refused
with "file:line: reason" on stderr and exit code 1; nothing is written then.
"""

import argparse
import os
import re
import sys

# ---- Errors ------------------------------------------------------------------------------------


class ManifestError(Exception):
    def __init__(self, where, message):
        super().__init__(message)
        self.where = where
        self.message = message

    def __str__(self):
        return "%s:%d: %s" % (self.where[0], self.where[1], self.message)


# ---- The type vocabulary -----------------------------------------------------------------------

# name: (C# spelling, size, alignment) of the built-in types. Sizes and alignments are those of a
# record field on the i386 runtime; None where the type cannot be a record field.
BUILTINS = {
    "void": ("void", None, None),
    "bool": ("bool", 1, 1),
    "byte": ("byte", 1, 1),
    "short": ("short", 2, 2),
    "int": ("int", 4, 4),
    "float": ("float", 4, 4),
    "double": ("double", 8, 4),
    "string": ("string", None, None),
    "object": ("object", None, None),
    "Type": ("global::System.Type", None, None),
    "IEnumerator": ("global::System.Collections.IEnumerator", None, None),
    "IntPtr": ("global::System.IntPtr", 4, 4),
}

# Size and alignment of a record field holding a managed object reference (a pointer on i386).
REFERENCE_FIELD = (4, 4)

# What a built-in becomes in a thunk's native signature.
THUNK_BUILTIN = {
    "void": "void",
    "bool": "MonoBoolean",
    "byte": "unsigned char",
    "short": "short",
    "int": "int",
    "float": "float",
    "double": "double",
    "string": "MonoString*",
    "object": "MonoObject*",
    "Type": "MonoReflectionType*",
    "IEnumerator": "MonoObject*",
}

MANAGED_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CPP_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(<[A-Za-z0-9_:, ]+>)?$")
ROW = re.compile(
    r"^(?P<mods>(?:(?:static|finalizer)\s+)*)"
    r"(?:(?P<result>[A-Za-z_][A-Za-z0-9_]*(?:\[\])?)\s+)?"
    r"(?P<member>\.ctor|[A-Za-z_][A-Za-z0-9_]*)\s*\((?P<params>[^)]*)\)\s+"
    r"(?P<native>[A-Za-z_][A-Za-z0-9_]*)\s+(?P<body>.+)$"
)
PARAM = re.compile(
    r"^(?:(?P<mod>ref|out)\s+)?(?P<type>[A-Za-z_][A-Za-z0-9_]*(?:\[\])?)\s+(?P<name>[A-Za-z_][A-Za-z0-9_]*)"
    r"(?:\s+as\s+Reference<(?P<ref>[A-Za-z_][A-Za-z0-9_:]*)>)?$"
)
KEYVALUE = re.compile(r'^(?P<key>[a-z]+)=(?P<value>"(?:[^"\\]|\\.)*"|\S+)$')


def split_words(text, where):
    """Splits a line into words; a quoted string (with \\" and \\\\ escapes) is one word."""
    words = []
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
            continue
        if c == "#":
            break
        start = i
        while i < len(text) and not text[i].isspace():
            if text[i] == '"':
                i += 1
                while i < len(text) and text[i] != '"':
                    i += 2 if text[i] == "\\" else 1
                if i >= len(text):
                    raise ManifestError(where, "a quoted text is not closed")
            i += 1
        words.append(text[start:i])
    return words


def strip_comment(text):
    """The line without its comment ("#" outside quotes to the end of the line)."""
    quoted = False
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and quoted:
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            return text[:i]
        i += 1
    return text


def unquote(word, where):
    if len(word) < 2 or word[0] != '"' or word[-1] != '"':
        raise ManifestError(where, "expected a quoted text, found %s" % word)
    out = []
    i = 1
    while i < len(word) - 1:
        if word[i] == "\\":
            if i + 1 >= len(word) - 1 or word[i + 1] not in '"\\':
                raise ManifestError(where, "only \\\" and \\\\ may be escaped in a quoted text")
            out.append(word[i + 1])
            i += 2
        else:
            out.append(word[i])
            i += 1
    return "".join(out)


def cpp_string(text):
    """A C++ string literal of the text."""
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif ord(c) < 32 or ord(c) > 126:
            for b in c.encode("utf-8"):
                out.append("\\%03o" % b)
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


# ---- The model ---------------------------------------------------------------------------------


class Family:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.order = None
        self.calls = None
        self.complete = False
        self.file = name
        self.namespace = "KelvoEngine"
        self.rows = []
        self.classes = []


class Declaration:
    """A managed class, struct or enumeration a manifest declares."""

    def __init__(self, family, kind, name, where):
        self.family = family
        self.kind = kind  # "wrapper", "handle", "plain", "struct", "enum"
        self.name = name
        self.where = where
        self.base = None  # name of the managed base class
        self.native = None  # engine class (wrapper), native record (handle), mirror (struct)
        self.mirror = None  # the native mirror of the fields of a class
        self.include = None
        self.fields = []

    @property
    def namespace(self):
        return self.family.namespace

    @property
    def full_name(self):
        return self.namespace + "." + self.name


class Field:
    def __init__(self, type_name, name, access, mirror, where):
        self.type_name = type_name
        self.name = name
        self.access = access
        self.mirror = mirror
        self.where = where
        self.offset = None


class Param:
    def __init__(self, mod, type_name, name, reference, where):
        self.mod = mod  # None, "ref" or "out"
        self.type_name = type_name
        self.name = name
        self.reference = reference  # engine class T of "as Reference<T>", or None
        self.where = where


class Row:
    def __init__(self, family, cls, where):
        self.family = family
        self.cls = cls
        self.where = where
        self.static = False
        self.finalizer = False
        self.result = "void"
        self.member = None
        self.params = []
        self.native = None
        self.body = None  # "custom", "accessor", "nothing", "constant", "log", "notimplemented", "fatal"
        self.text = None
        self.value = None
        self.line = None
        self.engine_class = None
        self.engine_member = None

    @property
    def managed_name(self):
        return "%s.%s::%s" % (self.cls.namespace, self.cls.name, self.member)

    @property
    def is_ctor(self):
        return self.member == ".ctor"

    @property
    def property_name(self):
        if self.member.startswith("get_") or self.member.startswith("set_"):
            return self.member[4:]
        return None


# ---- Reading manifests -------------------------------------------------------------------------


class Program:
    """Everything read from the manifests: families, declarations, rows."""

    def __init__(self):
        self.families = []
        self.declarations = {}  # (namespace, name) -> Declaration
        self.by_name = {}  # name -> [Declaration] (a type is named without its namespace)
        self.errors = []

    def declare(self, decl):
        key = (decl.namespace, decl.name)
        if key in self.declarations:
            first = self.declarations[key]
            raise ManifestError(decl.where, "%s is declared twice (first at %s:%d)" %
                                (decl.full_name, first.where[0], first.where[1]))
        if decl.name in BUILTINS:
            raise ManifestError(decl.where, "%s is a built-in type" % decl.name)
        self.declarations[key] = decl
        self.by_name.setdefault(decl.name, []).append(decl)

    def lookup(self, name, where, namespace):
        """The declaration a type name in a manifest of that namespace means."""
        found = self.by_name.get(name, [])
        for decl in found:
            if decl.namespace == namespace:
                return decl
        if len(found) == 1:
            return found[0]
        if not found:
            raise ManifestError(where, "unknown type %s" % name)
        raise ManifestError(where, "%s names classes of several namespaces" % name)


def read_manifest(program, path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    family = None
    current = None  # the declaration the indented lines below belong to
    for number, raw in enumerate(lines, 1):
        where = (path, number)
        text = strip_comment(raw).rstrip()
        if not text.strip():
            continue
        indented = text[0] in " \t"
        words = split_words(text, where)
        if not indented:
            current = None
            keyword = words[0]
            if keyword == "family":
                if family is not None:
                    raise ManifestError(where, "a manifest holds one family")
                family = read_family(words, where, path)
                program.families.append(family)
                continue
            if family is None:
                raise ManifestError(where, "a manifest starts with its family line")
            if keyword in ("class", "struct", "enum"):
                current = read_declaration(family, words, where)
                program.declare(current)
                family.classes.append(current)
                continue
            raise ManifestError(where, "expected family, class, struct or enum, found %s" % keyword)
        if current is None:
            raise ManifestError(where, "an indented line belongs to a class or struct above it")
        if words[0] == "field":
            current.fields.append(read_field(current, words, where))
        else:
            family.rows.append(read_row(family, current, text.strip(), where))
    if family is None:
        raise ManifestError((path, 1), "a manifest starts with its family line")
    return family


def key_values(words, where, allowed):
    values = {}
    for word in words:
        m = KEYVALUE.match(word)
        if not m:
            raise ManifestError(where, "expected key=value, found %s" % word)
        key, value = m.group("key"), m.group("value")
        if key not in allowed:
            raise ManifestError(where, "unknown key %s (expected one of %s)" % (key, ", ".join(allowed)))
        if key in values:
            raise ManifestError(where, "%s given twice" % key)
        values[key] = unquote(value, where) if value.startswith('"') else value
    return values


def read_family(words, where, path):
    if len(words) < 2:
        raise ManifestError(where, "a family line names its family")
    family = Family(words[1], where)
    stem = os.path.splitext(os.path.basename(path))[0]
    if stem != family.name:
        raise ManifestError(where, "the manifest of family %s is named %s.manifest" % (family.name, family.name))
    values = key_values(words[2:], where, ("order", "calls", "complete", "file", "namespace"))
    for key in ("order", "calls"):
        if key in values:
            try:
                setattr(family, key, int(values[key]))
            except ValueError:
                raise ManifestError(where, "%s is a number" % key)
    if family.calls is None:
        raise ManifestError(where, "a family gives its call count (calls=N)")
    if values.get("complete", "no") not in ("yes", "no"):
        raise ManifestError(where, "complete is yes or no")
    family.complete = values.get("complete") == "yes"
    family.file = values.get("file", family.name)
    family.namespace = values.get("namespace", "KelvoEngine")
    return family


def read_declaration(family, words, where):
    keyword = words[0]
    if len(words) < 2 or not MANAGED_NAME.match(words[1]):
        raise ManifestError(where, "%s needs a name" % keyword)
    rest = words[2:]
    base = None
    if rest and rest[0] == ":":
        if len(rest) < 2 or not MANAGED_NAME.match(rest[1]):
            raise ManifestError(where, "expected a base class after ':'")
        base = rest[1]
        rest = rest[2:]
    if keyword == "enum":
        if base or rest:
            raise ManifestError(where, "an enumeration is declared by its name alone")
        return Declaration(family, "enum", words[1], where)
    if keyword == "struct":
        if base:
            raise ManifestError(where, "a struct has no base")
        decl = Declaration(family, "struct", words[1], where)
        values = key_values(rest, where, ("mirror", "include"))
        decl.native = values.get("mirror")
        decl.include = split_includes(values.get("include"))
        if decl.native and not decl.include:
            raise ManifestError(where, "a mirror names its header (include=...)")
        return decl
    values = key_values(rest, where, ("wrapper", "handle", "mirror", "include"))
    kinds = [k for k in ("wrapper", "handle") if k in values]
    if len(kinds) > 1:
        raise ManifestError(where, "a class is a wrapper or a handle, not both")
    decl = Declaration(family, kinds[0] if kinds else "plain", words[1], where)
    decl.base = base
    decl.native = values.get(kinds[0]) if kinds else None
    decl.mirror = values.get("mirror")
    decl.include = split_includes(values.get("include"))
    for name in (decl.native, decl.mirror):
        if name and not CPP_NAME.match(name):
            raise ManifestError(where, "%s is no C++ class name" % name)
    if (decl.native or decl.mirror) and not decl.include:
        raise ManifestError(where, "a native class names its header (include=...)")
    return decl


def split_includes(text):
    """The headers of include=a.h,b.h."""
    return tuple(h for h in (text or "").split(",") if h)


def read_field(decl, words, where):
    if decl.kind == "enum":
        raise ManifestError(where, "an enumeration has no fields")
    rest = words[1:]
    access = None
    if rest and rest[0] in ("public", "private", "internal"):
        access = rest[0]
        rest = rest[1:]
    mirror = None
    if len(rest) == 4 and rest[2] == "=":
        mirror = rest[3]
        rest = rest[:2]
    if len(rest) != 2 or not MANAGED_NAME.match(rest[1]):
        raise ManifestError(where, "expected: field [public|private|internal] <type> <name> [= <mirror member>]")
    if access is None:
        access = "public" if decl.kind == "struct" else "private"
    return Field(rest[0], rest[1], access, mirror, where)


def read_row(family, decl, text, where):
    m = ROW.match(text)
    if not m:
        raise ManifestError(where, "expected: [static] [finalizer] <result> <member>(<parameters>) <native name> <body>")
    row = Row(family, decl, where)
    mods = m.group("mods").split()
    if len(set(mods)) != len(mods):
        raise ManifestError(where, "a modifier is given twice")
    row.static = "static" in mods
    row.finalizer = "finalizer" in mods
    row.member = m.group("member")
    if row.is_ctor:
        if m.group("result"):
            raise ManifestError(where, "a constructor has no result type")
        row.result = "void"
    else:
        if not m.group("result"):
            raise ManifestError(where, "a member gives its result type")
        row.result = m.group("result")
    params = m.group("params").strip()
    if params:
        for p in params.split(","):
            pm = PARAM.match(p.strip())
            if not pm:
                raise ManifestError(where, "bad parameter '%s' (expected [ref|out] <type> <name> [as Reference<T>])" %
                                    p.strip())
            row.params.append(Param(pm.group("mod"), pm.group("type"), pm.group("name"), pm.group("ref"), where))
    row.native = m.group("native")
    read_body(row, split_words(m.group("body"), where), where)
    return row


STUBS = ("nothing", "constant", "log", "notimplemented", "fatal")


def read_body(row, words, where):
    kind = words[0]
    rest = words[1:]
    row.body = kind
    if kind == "custom":
        values = key_values(rest, where, ("line",))
        if "line" in values:
            row.line = parse_line(values["line"], where)
    elif kind == "accessor":
        if len(rest) != 1 or not CPP_NAME.match(rest[0]):
            raise ManifestError(where, "expected: accessor [<engine class>::]<member function or field>")
        parts = rest[0].rsplit("::", 1)
        row.engine_member = parts[-1]
        row.engine_class = parts[0] if len(parts) == 2 else None
    elif kind == "nothing":
        if rest:
            raise ManifestError(where, "nothing takes nothing")
    elif kind == "constant":
        if len(rest) != 1:
            raise ManifestError(where, "expected: constant <value>")
        row.value = rest[0]
    elif kind == "log":
        if not rest:
            raise ManifestError(where, 'expected: log "<text>" line=<n> [result=<value>]')
        row.text = unquote(rest[0], where)
        for word in rest[1:]:
            key, _, value = word.partition("=")
            if key == "line" and row.line is None:
                row.line = parse_line(value, where)
            elif key == "result" and row.value is None and value:
                row.value = value  # a string constant keeps its quotes
            else:
                raise ManifestError(where, 'expected: log "<text>" line=<n> [result=<value>], found %s' % word)
        if row.line is None:
            raise ManifestError(where, "a logging stub gives its line (line=N)")
    elif kind in ("notimplemented", "fatal"):
        if len(rest) != 1:
            raise ManifestError(where, 'expected: %s "<text>"' % kind)
        row.text = unquote(rest[0], where)
    else:
        raise ManifestError(where, "unknown body kind %s (expected custom, accessor, %s)" % (kind, ", ".join(STUBS)))


def parse_line(text, where):
    try:
        line = int(text)
    except ValueError:
        raise ManifestError(where, "a line is a number")
    if line < 0:
        raise ManifestError(where, "a line is not negative")
    return line


# ---- Checking ----------------------------------------------------------------------------------


class Type:
    """A resolved type: a built-in, or a declaration; possibly an array of one."""

    def __init__(self, name, builtin=None, decl=None, array=False):
        self.name = name
        self.builtin = builtin
        self.decl = decl
        self.array = array

    @property
    def kind(self):
        if self.array:
            return "array"
        return self.builtin if self.builtin else self.decl.kind

    def csharp(self, namespace):
        if self.builtin:
            base = BUILTINS[self.builtin][0]
        elif self.decl.namespace == namespace:
            base = self.decl.name
        else:
            base = "global::" + self.decl.full_name
        return base + ("[]" if self.array else "")


def resolve(program, name, where, namespace):
    array = name.endswith("[]")
    element = name[:-2] if array else name
    if element in BUILTINS:
        if array and element == "void":
            raise ManifestError(where, "unknown type void[]")
        return Type(name, builtin=element, array=array)
    decl = program.lookup(element, where, namespace)
    return Type(name, decl=decl, array=array)


def managed_chain(program, decl):
    """The declaration and its managed bases, nearest first."""
    chain = []
    seen = set()
    while decl is not None:
        if decl.full_name in seen:
            raise ManifestError(decl.where, "%s derives from itself" % decl.full_name)
        seen.add(decl.full_name)
        chain.append(decl)
        decl = program.lookup(decl.base, decl.where, decl.namespace) if decl.base else None
    return chain


def engine_chain(program, decl):
    """The engine classes a wrapper of this class may be viewed as: its own and its bases'."""
    return [d.native for d in managed_chain(program, decl) if d.kind == "wrapper" and d.native]


def check_reference(program, decl, engine_class, where, what):
    """Refuses a Reference<T> over a managed type wider than T's class."""
    if decl is None or decl.kind != "wrapper":
        raise ManifestError(where, "Reference<%s> on %s, which is no engine object class" % (engine_class, what))
    if engine_class not in engine_chain(program, decl):
        raise ManifestError(where, "Reference<%s> on %s of managed type %s, which is wider than %s's class" %
                            (engine_class, what, decl.full_name, engine_class))


def check_program(program, player):
    """Checks every family, declaration and row; raises the first refusal."""
    if player:
        orders = {}
        for family in program.families:
            if family.order is None:
                raise ManifestError(family.where, "a family of the player gives its registration order (order=N)")
            if family.order in orders:
                raise ManifestError(family.where, "order %d is family %s's already" % (family.order, orders[family.order]))
            orders[family.order] = family.name
        expected = list(range(1, len(program.families) + 1))
        if sorted(orders) != expected:
            raise ManifestError(program.families[0].where, "the player's families are numbered 1 to %d" % len(expected))

    for decl in program.declarations.values():
        check_declaration(program, decl)
    for decl in program.declarations.values():
        layout_fields(program, decl)

    managed = {}
    natives = {}
    for family in program.families:
        for row in family.rows:
            check_row(program, row)
            first = managed.get(row.managed_name)
            if first is not None:
                if signature_key(first) == signature_key(row):
                    raise ManifestError(row.where, "managed name %s twice (first at %s:%d)" %
                                        (row.managed_name, first.where[0], first.where[1]))
                raise ManifestError(row.where, "two externs under one managed name %s (first at %s:%d): internal "
                                    "calls bind by name, so an extern cannot be overloaded" %
                                    (row.managed_name, first.where[0], first.where[1]))
            managed[row.managed_name] = row
            first = natives.get(row.native)
            if first is not None:
                raise ManifestError(row.where, "native name %s twice (first at %s:%d)" %
                                    (row.native, first.where[0], first.where[1]))
            natives[row.native] = row
        check_properties(family)
        if len(family.rows) > family.calls:
            extra = family.rows[family.calls]
            raise ManifestError(extra.where, "family %s has more rows than its %d calls" % (family.name, family.calls))
        if family.complete and len(family.rows) < family.calls:
            raise ManifestError(family.where, "family %s is marked complete but has %d of its %d calls" %
                                (family.name, len(family.rows), family.calls))


def signature_key(row):
    return (row.static, row.result, tuple((p.mod, p.type_name) for p in row.params))


def check_declaration(program, decl):
    if decl.kind == "enum":
        return
    if decl.base:
        base = program.lookup(decl.base, decl.where, decl.namespace)
        if decl.kind == "struct" or base.kind in ("struct", "enum"):
            raise ManifestError(decl.where, "a struct neither has nor is a base")
        if decl.kind == "wrapper" and base.kind != "wrapper":
            raise ManifestError(decl.where, "the base of wrapper %s is no wrapper" % decl.name)
        if decl.kind == "handle" and base.kind != "handle":
            raise ManifestError(decl.where, "the base of handle %s is no handle" % decl.name)
        managed_chain(program, decl)
    if decl.kind == "handle" and not (decl.base or decl.fields):
        raise ManifestError(decl.where, "handle %s declares its pointer field (field IntPtr m_Ptr)" % decl.name)
    if decl.kind == "handle" and not decl.base and decl.fields[0].type_name != "IntPtr":
        raise ManifestError(decl.fields[0].where, "the first field of handle %s is its native pointer (IntPtr)" %
                            decl.name)
    mirror = decl.native if decl.kind == "struct" else decl.mirror
    for f in decl.fields:
        t = resolve(program, f.type_name, f.where, decl.namespace)
        if not is_reference_field(t) and (t.array or (t.builtin and BUILTINS[t.builtin][1] is None)):
            raise ManifestError(f.where, "a field is a number, a bool, an IntPtr, an enumeration, a struct, object, "
                                "a class or an array, not %s" % f.type_name)
        if mirror and not f.mirror:
            raise ManifestError(f.where, "field %s names its member of %s (= <member>)" % (f.name, mirror))
        if not mirror and f.mirror:
            raise ManifestError(f.where, "%s has no native mirror to name a member of" % decl.name)
    names = [f.name for f in decl.fields]
    if len(set(names)) != len(names):
        raise ManifestError(decl.where, "%s has a field twice" % decl.name)


def is_reference_field(t):
    """A field holding a managed object reference: object, a class or an array (one 4-byte word)."""
    return t.array or t.builtin == "object" or (t.decl is not None and t.decl.kind in ("wrapper", "handle", "plain"))


def layout_fields(program, decl, seen=None):
    """Gives each field its offset (after the header for classes); the size and alignment of a struct."""
    if getattr(decl, "layout", None) is not None:
        return decl.layout
    seen = seen or set()
    if decl.full_name in seen:
        raise ManifestError(decl.where, "struct %s holds itself" % decl.name)
    seen = seen | {decl.full_name}
    if decl.kind == "struct":
        offset, align = 0, 1
    elif decl.kind == "enum":
        decl.layout = (4, 4)
        return decl.layout
    else:
        # Classes: fields follow the object header (two words) and the base's fields.
        offset, align = 8, 4
        if decl.base:
            base = program.lookup(decl.base, decl.where, decl.namespace)
            offset = layout_fields(program, base, seen)[0]
    for f in decl.fields:
        t = resolve(program, f.type_name, f.where, decl.namespace)
        if is_reference_field(t):
            size, falign = REFERENCE_FIELD
        elif t.builtin:
            size, falign = BUILTINS[t.builtin][1], BUILTINS[t.builtin][2]
        else:
            size, falign = layout_fields(program, t.decl, seen)
        offset = (offset + falign - 1) // falign * falign
        f.offset = offset
        f.align = falign
        offset += size
        align = max(align, falign)
    if decl.kind == "struct":
        offset = (offset + align - 1) // align * align
        if offset == 0:
            offset = 1
    decl.layout = (offset, align)
    return decl.layout


def check_type(program, row, name, where, what, allow_void=False):
    t = resolve(program, name, where, row.cls.namespace)
    if t.builtin == "void" and not allow_void:
        raise ManifestError(where, "%s cannot be void" % what)
    if t.builtin == "IntPtr":
        raise ManifestError(where, "IntPtr is a record field type, not a %s type" % what)
    if not t.array and t.decl and t.decl.kind == "struct" and not t.decl.native:
        raise ManifestError(where, "struct %s has no native mirror yet: it cannot cross as %s" % (t.decl.name, what))
    return t


def check_row(program, row):
    where = row.where
    cls = row.cls
    if cls.kind == "enum":
        raise ManifestError(where, "an enumeration has no internal calls")
    row.result_type = check_type(program, row, row.result, where, "a result", allow_void=True)
    row.param_types = []
    for p in row.params:
        t = check_type(program, row, p.type_name, where, "a parameter")
        if p.mod and (t.array or t.kind not in ("bool", "int", "float", "double", "enum", "struct")):
            raise ManifestError(where, "%s parameter %s: only numbers, bools, enumerations and structs are passed by "
                                "reference" % (p.mod, p.name))
        if p.reference:
            check_reference(program, None if t.array else t.decl, p.reference, where, "parameter " + p.name)
        row.param_types.append(t)
    names = [p.name for p in row.params]
    if len(set(names)) != len(names) or "self" in names:
        raise ManifestError(where, "parameter names are distinct and none is self")

    if row.is_ctor and row.static:
        raise ManifestError(where, "a constructor is not static")
    if row.is_ctor and cls.kind == "struct":
        raise ManifestError(where, "a struct has no extern constructor")
    if row.finalizer:
        if row.static or row.is_ctor or cls.kind != "handle" or row.params or row.result != "void":
            raise ManifestError(where, "a finalizer release is an instance member of a handle class, with no "
                                "parameters and no result")
        if row.body != "custom":
            raise ManifestError(where, "a finalizer release has a custom body")
    prop = row.property_name
    if prop is not None:
        if not prop:
            raise ManifestError(where, "an accessor names its property")
        if row.member.startswith("get_") and (row.params or row.result == "void"):
            raise ManifestError(where, "a getter takes no parameters and gives a result")
        if row.member.startswith("set_") and (len(row.params) != 1 or row.params[0].name != "value" or
                                              row.result != "void"):
            raise ManifestError(where, "a setter takes one parameter named value and gives no result")

    # The three native-name patterns.
    prefix = cls.name + "_"
    if row.body == "accessor":
        if row.static or row.is_ctor:
            raise ManifestError(where, "a generated accessor is an instance member")
        if cls.kind not in ("wrapper", "handle"):
            raise ManifestError(where, "a generated accessor forwards to the engine object or record of a wrapper or "
                                "handle class")
        for p, t in zip(row.params, row.param_types):
            # An engine object crosses as its Reference<T>, passed on as the T* it finds (null for
            # a null or dead wrapper).
            if p.reference and not p.mod and not t.array:
                continue
            if p.mod or p.reference or t.array or t.kind in ("object", "Type", "IEnumerator", "wrapper", "handle",
                                                               "plain"):
                raise ManifestError(where, "a generated accessor passes numbers, bools, enumerations, structs, "
                                    "strings and engine objects as Reference<T>; parameter %s needs a custom body" %
                                    p.name)
        if row.result_type.array or row.result_type.kind in ("object", "Type", "IEnumerator", "handle", "plain"):
            raise ManifestError(where, "a generated accessor gives numbers, bools, enumerations, structs, strings and "
                                "engine objects; this result needs a custom body")
        if cls.kind == "wrapper":
            row.engine_class = row.engine_class or cls.native
            check_reference(program, cls, row.engine_class, where, "the object it is called on")
        elif row.engine_class and row.engine_class != cls.native:
            raise ManifestError(where, "an accessor of handle %s forwards to its record %s" % (cls.name, cls.native))
        else:
            row.engine_class = cls.native
        member = row.engine_member
        if member.startswith("m_"):
            if prop is None:
                raise ManifestError(where, "a field is reached through a get_ or set_ accessor")
            expected = prefix + ("Get" if row.member.startswith("get_") else "Set") + member[2:]
        else:
            expected = prefix + member
        if row.native != expected:
            raise ManifestError(where, "native name %s does not follow the generated accessor's pattern: expected %s" %
                                (row.native, expected))
    else:
        if row.is_ctor:
            expected = prefix + "CUSTOM_" + cls.name
        elif prop is not None:
            expected = prefix + ("Get" if row.member.startswith("get_") else "Set") + "_Custom_Prop" + \
                prop[0].upper() + prop[1:]
        else:
            expected = prefix + "CUSTOM_" + row.member
        if row.native != expected:
            raise ManifestError(where, "native name %s does not follow the pattern of a body of its own: expected %s" %
                                (row.native, expected))
    if row.body == "constant":
        constant_expression(row, row.value, row.where)
    if row.body == "log" and row.value is not None:
        constant_expression(row, row.value, row.where)


def check_properties(family):
    props = {}
    for row in family.rows:
        prop = row.property_name
        if prop is None:
            continue
        key = (row.cls.full_name, prop)
        t = row.result if row.member.startswith("get_") else row.params[0].type_name
        if key in props:
            other, other_type = props[key]
            if other.static != row.static or other_type != t:
                raise ManifestError(row.where, "the get_ and set_ rows of %s.%s disagree on its type or on static" %
                                    (row.cls.name, prop))
        else:
            props[key] = (row, t)


def constant_expression(row, value, where):
    """The C++ expression of a stub's constant for the row's result type."""
    t = row.result_type
    kind = t.kind
    if value == "null":
        if kind in ("string", "object", "Type", "IEnumerator", "wrapper", "handle", "plain", "array"):
            return "nullptr"
    elif value == "default":
        if kind != "void":
            return "{}"
    elif kind == "bool" and value in ("true", "false"):
        return value
    elif kind in ("int", "enum") and re.match(r"^-?[0-9]+$", value):
        number = int(value)
        if -2 ** 31 <= number < 2 ** 31:
            return str(number) if number != -2 ** 31 else "(-2147483647 - 1)"
    elif kind in ("float", "double") and re.match(r"^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$", value):
        text = value if re.search(r"[.eE]", value) else value + ".0"
        return text + ("f" if kind == "float" else "")
    elif kind == "string" and value.startswith('"'):
        return "MonoStringNew(%s)" % cpp_string(unquote(value, where))
    raise ManifestError(where, "%s is no constant of type %s" % (value, row.result))


# ---- Native spelling ---------------------------------------------------------------------------


def thunk_type(t, mod=None):
    if t.array:
        native = "MonoArray*"
    elif t.builtin:
        native = THUNK_BUILTIN[t.builtin]
    elif t.decl.kind == "enum":
        native = "int"
    elif t.decl.kind == "struct":
        native = t.decl.native
    else:
        native = "MonoObject*"
    return native + "*" if mod else native


def body_type(t, mod=None, reference=None):
    if reference:
        return "Reference<%s>" % reference
    if t.builtin == "bool" and not mod:
        return "bool"
    return thunk_type(t, mod)


def self_thunk(row):
    if row.static:
        return None
    if row.cls.kind == "struct":
        return row.cls.native + "*"
    return "MonoObject*"


def self_body(row):
    if row.static:
        return None
    cls = row.cls
    if row.finalizer:
        return cls.native + "*"
    if cls.kind == "struct":
        return cls.native + "*"
    if cls.kind == "wrapper" and not row.is_ctor:
        return "Reference<%s>" % (row.engine_class if row.body == "accessor" else cls.native)
    return "MonoObject*"


def body_params(row):
    out = []
    s = self_body(row)
    if s:
        out.append("%s %s" % (s, "native" if row.finalizer else "self"))
    for p, t in zip(row.params, row.param_types):
        out.append("%s %s" % (body_type(t, p.mod, p.reference), p.name))
    return ", ".join(out)


def thunk_params(row):
    out = []
    s = self_thunk(row)
    if s:
        out.append("%s self" % s)
    for p, t in zip(row.params, row.param_types):
        out.append("%s %s" % (thunk_type(t, p.mod), p.name))
    return ", ".join(out)


def body_result(row):
    return body_type(row.result_type)


def thunk_result(row):
    return thunk_type(row.result_type)


def body_arguments(row):
    args = []
    if not row.static:
        if row.cls.kind == "wrapper" and not row.is_ctor:
            engine = row.engine_class if row.body == "accessor" else row.cls.native
            args.append("Reference<%s>(self)" % engine)
        else:
            args.append("self")
    for p, t in zip(row.params, row.param_types):
        if p.reference:
            args.append("Reference<%s>(%s)" % (p.reference, p.name))
        elif t.builtin == "bool" and not p.mod and not t.array:
            args.append("%s != 0" % p.name)
        else:
            args.append(p.name)
    return ", ".join(args)


# ---- Writing C++ -------------------------------------------------------------------------------

HEADER_NOTE = "// Generated by src/bindings/GenerateBindings.py from the binding manifests; do not edit.\n"


def engine_includes(program):
    """The header of each engine class that wrappers name."""
    headers = {}
    for decl in program.declarations.values():
        if decl.kind == "wrapper" and decl.native and decl.include:
            headers.setdefault(decl.native, decl.include)
    return headers


def includes_of_row(program, row):
    """Headers the declaration of a row's body needs."""
    headers = set()
    engines = engine_includes(program)
    for t in [row.result_type] + row.param_types:
        if t.decl and t.decl.kind == "struct" and not t.array:
            headers.update(t.decl.include)
    for p in row.params:
        if p.reference:
            headers.update(engines.get(p.reference, ()))
    if not row.static:
        if row.cls.kind in ("struct", "handle"):
            headers.update(row.cls.include)
        elif row.cls.kind == "wrapper":
            headers.update(engines.get(row.engine_class if row.body == "accessor" else row.cls.native, ()))
    return headers


def engine_include(program, row):
    """The header of the engine class or record a generated accessor reaches."""
    if row.cls.kind == "handle":
        return row.cls.include
    return engine_includes(program).get(row.engine_class, ())


def write_bodies_header(program, unit, own):
    lines = [HEADER_NOTE, "#pragma once\n",
             "// The bodies of the internal calls: custom bodies are written by hand in src/bindings/<Family>.cpp;\n",
             "// accessor and stub bodies are generated beside the thunks. The log constants of the manifests.\n"]
    headers = {"bindings/Reference.h", "scripting/MonoUtility.h"}
    for family in own:
        for row in family.rows:
            headers |= includes_of_row(program, row)
    for h in sorted(x for x in headers if x):
        lines.append('#include "%s"\n' % h)
    lines.append("\n#include <mono/metadata/object.h>\n")
    for family in own:
        lines.append("\n// ---- %s ----\n" % family.name)
        lines.append("inline constexpr char k%sFile[] = %s;\n" % (family.name, cpp_string(family.file)))
        for row in family.rows:
            if row.line is not None:
                lines.append("inline constexpr int %s_Line = %d;\n" % (row.native, row.line))
        for row in family.rows:
            kind = "custom" if row.body == "custom" else ("accessor" if row.body == "accessor" else "stub")
            lines.append("%s %s(%s); // %s, %s\n" % (body_result(row), row.native, body_params(row), row.managed_name,
                                                   kind))
    return "".join(lines)


def stub_body(row):
    result = body_result(row)
    if row.body == "nothing":
        return []
    if row.body == "constant":
        return ["    return %s;\n" % constant_expression(row, row.value, row.where)]
    if row.body == "log":
        out = ["    DebugStringToFile(%s, 0, k%sFile, %d, kLogError);\n" % (cpp_string(row.text), row.family.name,
                                                                        row.line)]
        if result != "void":
            value = constant_expression(row, row.value, row.where) if row.value is not None else "{}"
            out.append("    return %s;\n" % value)
        return out
    if row.body == "notimplemented":
        return ["    RaiseNotImplementedException(%s);\n" % cpp_string(row.text)]
    if row.body == "fatal":
        return ['    wii::FatalError("%%s", %s);\n' % cpp_string(row.text)]
    raise AssertionError(row.body)


def accessor_body(row):
    """Forwards to the engine member function or field of the resolved object or record."""
    member = row.engine_member
    out = []
    if row.cls.kind == "handle":
        out.append("    %s& record = HandleReference<%s>(self);\n" % (row.engine_class, row.engine_class))
        target = "record."
    else:
        target = "self->"
    rtype = row.result_type
    if member.startswith("m_"):
        if row.member.startswith("set_"):
            out.append("    %s%s = %s;\n" % (target, member, accessor_argument(row.params[0], row.param_types[0])))
            return out
        expression = target + member
    else:
        expression = "%s%s(%s)" % (target, member, ", ".join(
            accessor_argument(p, t) for p, t in zip(row.params, row.param_types)))
    if rtype.builtin == "void":
        out.append("    %s;\n" % expression)
    elif rtype.builtin == "string":
        out.append("    return MonoStringNew(%s);\n" % expression)
    elif rtype.kind == "wrapper":
        out.append("    return ObjectToMonoObjectImpl(%s);\n" % expression)
    else:
        out.append("    return %s;\n" % expression)
    return out


def accessor_argument(p, t):
    if t.builtin == "string":
        return "MonoStringToCpp(%s)" % p.name
    if p.reference:
        return "%s.GetPtr()" % p.name
    return p.name


def thunk_lines(row):
    """The thunk of a row: the function the runtime calls."""
    lines = []
    rtype = thunk_result(row)
    name = "Thunk_" + row.native
    lines.append("%s %s(%s) {\n" % (rtype, name, thunk_params(row)))
    call = "%s(%s)" % (row.native, body_arguments(row))
    if row.finalizer:
        # Read and clear the pointer first: the managed object may be being collected.
        lines.append("    %s* native = TakeHandleField<%s>(self);\n" % (row.cls.native, row.cls.native))
        lines.append("    if (!native)\n        return;\n")
        lines.append("    if (!IsMainThread()) {\n")
        lines.append("        QueueFinalizerRelease(&Release_%s, native);\n" % row.native)
        lines.append("        return;\n    }\n")
        call = "%s(native)" % row.native
    lines.append("    MonoBindingRaise raised;\n")
    if rtype != "void":
        lines.append("    %s result{};\n" % rtype)
    lines.append("    {\n        BindingThunkScope scope;\n        try {\n")
    if rtype == "void":
        lines.append("            %s;\n" % call)
    elif rtype == "MonoBoolean":
        lines.append("            result = %s ? 1 : 0;\n" % call)
    else:
        lines.append("            result = %s;\n" % call)
    lines.append("        } catch (const MonoBindingRaise& e) {\n            raised = e;\n")
    lines.append("        } catch (...) {\n            BindingBodyThrew(%s);\n        }\n    }\n" % cpp_string(row.native))
    lines.append("    if (raised.handle)\n        SetPendingBindingException(raised);\n")
    if rtype != "void":
        lines.append("    return result;\n")
    lines.append("}\n")
    if row.finalizer:
        release = ["void Release_%s(void* native) {\n" % row.native,
                   "    RunFinalizerRelease(%s, [native] { %s(static_cast<%s*>(native)); });\n" %
                   (cpp_string(row.native), row.native, row.cls.native),
                   "}\n"]
        lines = release + lines
    return lines


def write_family(program, family, player):
    lines = [HEADER_NOTE,
             "// Family %s: %d of its %d calls%s.\n" % (family.name, len(family.rows), family.calls,
                                                       " (complete)" if family.complete else ""),
             '#include "bindings/BindingRegistration.h"\n',
             '#include "bindings/BindingUtility.h"\n',
             '#include "%s"\n' % program.bodies_header]
    headers = set()
    for row in family.rows:
        if row.body == "accessor":
            headers.update(engine_include(program, row))
        if row.body in ("log",):
            headers.add("core/Logging.h")
        if row.body == "fatal":
            headers.add("platform/wii/FatalError.h")
    if player:
        headers.add("scripting/MonoManager.h")
    if any(r.finalizer for r in family.rows):
        headers.add("scripting/FinalizerQueue.h")
    for h in sorted(x for x in headers if x):
        lines.append('#include "%s"\n' % h)
    lines.append("\n#include <mono/metadata/object.h>\n")

    generated = [r for r in family.rows if r.body != "custom"]
    if generated:
        lines.append("\n// ---- Generated bodies ----\n\n")
        for row in generated:
            lines.append("// %s\n" % row.managed_name)
            lines.append("%s %s(%s) {\n" % (body_result(row), row.native, body_params(row)))
            body = accessor_body(row) if row.body == "accessor" else stub_body(row)
            if row.body != "accessor":
                for name in ([] if row.static else ["self"]) + [p.name for p in row.params]:
                    lines.append("    (void)%s;\n" % name)
            lines.extend(body)
            lines.append("}\n\n")

    lines.append("\nnamespace {\n\n")
    for row in family.rows:
        lines.append("// %s\n" % row.managed_name)
        lines.extend(thunk_lines(row))
        lines.append("\n")
    count = len(family.rows)
    size = max(count, 1)
    lines.append("// The managed names and the functions registered for them, in table order.\n")
    lines.append("const char* const s_IcallNames[%d] = {\n" % size)
    for row in family.rows:
        lines.append("    %s,\n" % cpp_string(row.managed_name))
    if not count:
        lines.append("    nullptr,\n")
    lines.append("};\n")
    lines.append("const void* const s_IcallFuncs[%d] = {\n" % size)
    for row in family.rows:
        lines.append("    reinterpret_cast<const void*>(&Thunk_%s),\n" % row.native)
    if not count:
        lines.append("    nullptr,\n")
    lines.append("};\n")
    lines.append("const int kIcallCount = %d;\n\n} // namespace\n\n" % count)
    lines.append("void Export%s() {\n" % family.name)
    lines.append("    for (int i = 0; i < kIcallCount; ++i)\n        gAddInternalCall(s_IcallNames[i], s_IcallFuncs[i]);\n")
    lines.append("}\n\n")
    lines.append("extern const BindingTable g_%sBindings;\n" % family.name)
    lines.append("const BindingTable g_%sBindings = {%s, %d, %s, kIcallCount, s_IcallNames, s_IcallFuncs, &Export%s};\n" %
                 (family.name, cpp_string(family.name), family.calls, "true" if family.complete else "false", family.name))
    if player:
        lines.append("\n// Hands the export function to the script manager's list when the program starts.\n")
        lines.append("class RegisterMonoInternalCalls%s {\npublic:\n" % family.name)
        lines.append("    RegisterMonoInternalCalls%s() { MonoManager::SetRegisterInternalCalls(&Export%s); }\n};\n" %
                     (family.name, family.name))
        lines.append("RegisterMonoInternalCalls%s s_RegisterMonoInternalCalls%s;\n" % (family.name, family.name))
    return "".join(lines)


def write_families(program, unit, own, player):
    lines = [HEADER_NOTE, '#include "bindings/BindingRegistration.h"\n\n']
    ordered = sorted(own, key=lambda f: f.order) if player else own
    for family in ordered:
        lines.append("void Export%s();\nextern const BindingTable g_%sBindings;\n" % (family.name, family.name))
    lines.append("\n")
    lines.append("extern const BindingTable* const g%sTables[%d];\nextern const int g%sTableCount;\n" %
                 (unit, len(ordered), unit))
    lines.append("const BindingTable* const g%sTables[%d] = {\n" % (unit, len(ordered)))
    for family in ordered:
        lines.append("    &g_%sBindings,\n" % family.name)
    lines.append("};\nconst int g%sTableCount = %d;\n" % (unit, len(ordered)))
    if player:
        lines.append("\nconst BindingRegistrationFunction sMonoBindingsRegistration[kBindingFamilyCount] = {\n")
        for family in ordered:
            lines.append("    &Export%s,\n" % family.name)
        lines.append("};\n")
        lines.append("static_assert(%d == kBindingFamilyCount, \"the thirteen families\");\n" % len(ordered))
    return "".join(lines)


def write_layouts(program, unit, own):
    decls = []
    for family in own:
        for decl in family.classes:
            if decl.kind == "struct" or decl.fields or decl.kind == "handle":
                decls.append(decl)
    lines = [HEADER_NOTE, '#include "bindings/BindingLayouts.h"\n\n']
    headers = sorted({h for d in decls if (d.kind == "struct" and d.native or d.mirror) for h in d.include})
    for h in headers:
        lines.append('#include "%s"\n' % h)
    lines.append("\n#include <cstddef>\n\n")
    lines.append("// The native mirrors match the layout the manifests give their managed records.\n")
    for decl in decls:
        mirror = decl.native if decl.kind == "struct" else decl.mirror
        if not mirror:
            continue
        header = 0 if decl.kind == "struct" else fields_start(program, decl)
        if decl.kind == "struct":
            lines.append("static_assert(sizeof(%s) == %d, \"%s\");\n" % (mirror, decl.layout[0], decl.full_name))
        else:
            # The fields end unpadded (a derived class's would follow); the native mirror is
            # padded to the alignment of its widest field.
            align = max([f.align for f in decl.fields] or [1])
            end = (decl.layout[0] - header + align - 1) // align * align
            lines.append("static_assert(sizeof(%s) == %d, \"%s\");\n" % (mirror, end, decl.full_name))
        for f in decl.fields:
            lines.append("static_assert(offsetof(%s, %s) == %d, \"%s.%s\");\n" %
                         (mirror, f.mirror, f.offset - header, decl.full_name, f.name))
    lines.append("\nnamespace {\n")
    for i, decl in enumerate(decls):
        fields = all_fields(program, decl)
        lines.append("const BindingLayoutField s_Fields%d[%d] = {\n" % (i, max(len(fields), 1)))
        for f in fields:
            lines.append("    {%s, %d},\n" % (cpp_string(f.name), f.offset))
        if not fields:
            lines.append("    {nullptr, 0},\n")
        lines.append("};\n")
    lines.append("} // namespace\n\n")
    lines.append("extern const BindingLayout g%sLayouts[%d];\nextern const int g%sLayoutCount;\n" %
                 (unit, max(len(decls), 1), unit))
    lines.append("const BindingLayout g%sLayouts[%d] = {\n" % (unit, max(len(decls), 1)))
    for i, decl in enumerate(decls):
        size = decl.layout[0] if decl.kind == "struct" else -1
        lines.append("    {%s, %s, %s, %d, s_Fields%d, %d},\n" %
                     (cpp_string(decl.namespace), cpp_string(decl.name), "true" if decl.kind == "struct" else "false",
                      size, i, len(all_fields(program, decl))))
    if not decls:
        lines.append("    {nullptr, nullptr, false, 0, nullptr, 0},\n")
    lines.append("};\nconst int g%sLayoutCount = %d;\n" % (unit, len(decls)))
    return "".join(lines)


def fields_start(program, decl):
    """Where a class's own fields start: after the header and its base's fields."""
    if decl.base:
        return layout_fields(program, program.lookup(decl.base, decl.where, decl.namespace))[0]
    return 8


def all_fields(program, decl):
    """A class's fields with those of its bases, base first."""
    fields = []
    for d in reversed(managed_chain(program, decl)) if decl.kind != "struct" else [decl]:
        fields.extend(d.fields)
    return fields


# ---- Writing C# --------------------------------------------------------------------------------


def write_csharp(program, own):
    lines = ["// Generated by src/bindings/GenerateBindings.py from the binding manifests; do not edit.\n",
             "using System.Runtime.CompilerServices;\nusing System.Runtime.InteropServices;\n"]
    namespaces = []
    for family in own:
        if family.namespace not in namespaces:
            namespaces.append(family.namespace)
    for ns in namespaces:
        lines.append("\nnamespace %s\n{\n" % ns)
        first = True
        for family in own:
            if family.namespace != ns:
                continue
            rows_of = {}
            for row in family.rows:
                rows_of.setdefault(row.cls.name, []).append(row)
            classes = [d for d in family.classes if d.kind != "enum"]
            for decl in classes:
                rows = rows_of.get(decl.name, [])
                if not first:
                    lines.append("\n")
                first = False
                lines.extend(csharp_class(program, decl, rows))
            for name in rows_of:
                if not any(d.name == name for d in classes):
                    raise AssertionError(name)
        lines.append("}\n")
    return "".join(lines)


def csharp_class(program, decl, rows):
    out = []
    ns = decl.namespace
    if decl.fields:
        out.append("    [StructLayout(LayoutKind.Sequential)]\n")
    if decl.kind == "struct":
        out.append("    partial struct %s\n    {\n" % decl.name)
    else:
        base = ""
        if decl.base:
            b = program.lookup(decl.base, decl.where, ns)
            base = " : " + (b.name if b.namespace == ns else "global::" + b.full_name)
        out.append("    partial class %s%s\n    {\n" % (decl.name, base))
    if not decl.fields and not rows:
        out[-1] = out[-1].replace("\n    {\n", " { }\n")
        return out
    for f in decl.fields:
        t = resolve(program, f.type_name, f.where, ns)
        out.append("        %s %s %s;\n" % (f.access, t.csharp(ns), f.name))
    if decl.fields and rows:
        out.append("\n")
    done = set()
    for i, row in enumerate(rows):
        prop = row.property_name
        if prop is not None:
            if prop in done:
                continue
            done.add(prop)
            accessors = [r for r in rows if r.property_name == prop]
            getter = next((r for r in accessors if r.member.startswith("get_")), None)
            t = getter.result_type if getter else accessors[0].param_types[0]
            static = "static " if accessors[0].static else ""
            parts = " ".join("[MethodImpl(MethodImplOptions.InternalCall)] %s;" % r.member[:3] for r in accessors)
            out.append("        public %sextern %s %s { %s }\n" % (static, t.csharp(ns), prop, parts))
            continue
        params = ", ".join("%s%s %s" % (p.mod + " " if p.mod else "", t.csharp(ns), p.name)
                           for p, t in zip(row.params, row.param_types))
        out.append("        [MethodImpl(MethodImplOptions.InternalCall)]\n")
        if row.is_ctor:
            out.append("        public extern %s(%s);\n" % (decl.name, params))
        else:
            static = "static " if row.static else ""
            out.append("        public %sextern %s %s(%s);\n" % (static, row.result_type.csharp(ns), row.member, params))
    out.append("    }\n")
    return out


# ---- Main --------------------------------------------------------------------------------------


def write_outputs(outputs):
    for path, text in outputs:
        folder = os.path.dirname(path)
        if folder:
            os.makedirs(folder, exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description="Generates the internal-call bindings from their manifests.")
    parser.add_argument("--manifests", nargs="+", required=True, help="the manifests to generate code for")
    parser.add_argument("--types", nargs="*", default=[],
                        help="further manifests whose declarations and names the generated ones see")
    parser.add_argument("--unit", required=True, help="the name of the shared outputs (<unit>Bodies.gen.h, ...)")
    parser.add_argument("--csharp", required=True, help="the C# file to write, relative to the output folder")
    parser.add_argument("--player", action="store_true",
                        help="the families are the player's: registration order, sMonoBindingsRegistration")
    parser.add_argument("--include-prefix", default="", help="the folder the generated headers are included from")
    parser.add_argument("--out", required=True, help="the output folder")
    args = parser.parse_args(argv)

    program = Program()
    try:
        own = [read_manifest(program, path) for path in args.manifests]
        for path in args.types:
            read_manifest(program, path)
        program.bodies_header = args.include_prefix + args.unit + "Bodies.gen.h"
        check_program(program, args.player)
        if args.player:
            own = sorted(own, key=lambda f: f.order)
        outputs = []
        for family in own:
            outputs.append((os.path.join(args.out, family.name + ".gen.cpp"), write_family(program, family, args.player)))
        outputs.append((os.path.join(args.out, args.unit + "Bodies.gen.h"), write_bodies_header(program, args.unit, own)))
        outputs.append((os.path.join(args.out, args.unit + "Families.gen.cpp"),
                        write_families(program, args.unit, own, args.player)))
        outputs.append((os.path.join(args.out, args.unit + "Layouts.gen.cpp"), write_layouts(program, args.unit, own)))
        outputs.append((os.path.join(args.out, args.csharp), write_csharp(program, own)))
    except ManifestError as e:
        sys.stderr.write("%s\n" % e)
        return 1
    except OSError as e:
        sys.stderr.write("GenerateBindings.py: %s\n" % e)
        return 1
    write_outputs(outputs)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
