#!/usr/bin/env python3
"""Prints one section of a Markdown file as plain text for Notepad users.

    readme_txt.py README.md "Use it" > README.txt

The section runs from its "## " heading to the next heading of that level. Tables become
aligned columns, pictures are left out, links keep their text, code marks go.
"""
import re
import sys


def plain(text):
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.replace("**", "").replace("`", "")
    return text.replace("\\|", "|")


def cells(row):
    return [plain(c.strip()) for c in re.split(r"(?<!\\)\|", row.strip().strip("|"))]


def table(rows):
    body = [cells(r) for r in rows if not re.match(r"^\|[\s:|-]+\|$", r.strip())]
    widths = [max(len(r[i]) for r in body if i < len(r)) for i in range(len(body[0]))]
    out = []
    for n, r in enumerate(body):
        out.append("  " + "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
        if n == 0:
            out.append("  " + "  ".join("-" * w for w in widths))
    return out


def section(lines, title):
    start = lines.index("## " + title)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return lines[start:end]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, rows = [], []
    for line in section(lines, argv[2]) + [""]:
        if line.startswith("|"):
            rows.append(line)
            continue
        if rows:
            out += table(rows)
            rows = []
        heading = re.match(r"^(#+) (.*)", line)
        if heading:
            title = plain(heading.group(2))
            out += [title, ("=" if len(heading.group(1)) == 2 else "-") * len(title)]
        elif not re.fullmatch(r"\s*!\[.*\]\(.*\)\s*", line):
            out.append(plain(line))
    text = re.sub(r"\n{3,}", "\n\n", "\n".join(out)).strip() + "\n"
    sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
