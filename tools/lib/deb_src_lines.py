#!/usr/bin/env python3
"""Prints a deb-src line for every Debian binary source of this machine's apt set-up.

    deb_src_lines.py CODENAME

Reads the 'deb' entries of /etc/apt/sources.list and /etc/apt/sources.list.d/ (one-line
*.list and deb822 *.sources files, as apt reads them) and keeps those of the release
CODENAME and its suites (CODENAME-updates, CODENAME-security, ...), so that other vendors'
repositories, which carry no Debian sources, are left out. APT_CONFIG_ROOT overrides /etc/apt
(for a test).
"""
import glob
import os
import re
import sys

DEFAULT_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def one_line_entries(text):
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        options = {}
        match = re.match(r"^(\S+)\s+\[([^\]]*)\]\s+(.*)$", line)
        if match:
            kind, raw, rest = match.groups()
            for item in raw.split():
                if "=" in item:
                    key, value = item.split("=", 1)
                    options[key.lower()] = value
        else:
            kind, _, rest = line.partition(" ")
        if kind != "deb":
            continue
        fields = rest.split()
        if len(fields) < 3:
            continue
        yield fields[0], [fields[1]], fields[2:], options.get("signed-by")


def deb822_entries(text):
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        key = None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line.strip()
                continue
            if ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        signed_by = fields.get("signed-by")
        # An inline key block is not a file name apt could be given again.
        if signed_by and "\n" in signed_by:
            signed_by = None
        for uri in fields.get("uris", "").split():
            yield uri, fields.get("suites", "").split(), fields.get("components", "").split(), signed_by


def main(argv):
    codename = argv[1]
    root = os.environ.get("APT_CONFIG_ROOT", "/etc/apt")
    entries = []
    files = [os.path.join(root, "sources.list")] + sorted(glob.glob(os.path.join(root, "sources.list.d", "*.list")))
    for path in files:
        if os.path.isfile(path):
            entries += one_line_entries(open(path, encoding="utf-8", errors="replace").read())
    for path in sorted(glob.glob(os.path.join(root, "sources.list.d", "*.sources"))):
        entries += deb822_entries(open(path, encoding="utf-8", errors="replace").read())
    seen = set()
    for uri, suites, components, signed_by in entries:
        for suite in suites:
            if suite != codename and not suite.startswith(codename + "-"):
                continue
            keyring = signed_by or DEFAULT_KEYRING
            line = f"deb-src [signed-by={keyring}] {uri} {suite} {' '.join(components)}"
            if line not in seen:
                seen.add(line)
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
