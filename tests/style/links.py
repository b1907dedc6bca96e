"""Every link of the tree's Markdown files that stays in the tree leads somewhere:
the file exists and, where the link names a heading (#anchor), the file has that
heading, spelt as the forge makes a heading's anchor."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose(path):
    """The lines outside fenced code, with inline code taken out."""
    inside = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, re.sub(r"`[^`]*`", "", line)


def anchors(path):
    """The anchors of a file's headings: lower case, without punctuation, spaces
    as hyphens, and -1, -2... after a heading met before."""
    seen = {}
    found = set()
    inside = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if inside or not heading:
            continue
        anchor = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        found.add(anchor if count == 0 else f"{anchor}-{count}")
    return found


documents = sorted(p for p in root.rglob("*.md")
                   if not any(part.startswith(("build", ".")) for part in
                              p.relative_to(root).parts[:-1]))
broken = []
for document in documents:
    for number, line in prose(document):
        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a URL or mailto: outside the tree
            name, _, anchor = target.partition("#")
            place = (document.parent / name).resolve() if name else document
            where = f"{document.relative_to(root)}:{number}: {target}"
            if not place.exists():
                broken.append(f"{where}: no such file")
            elif anchor and place.suffix == ".md" and anchor not in anchors(place):
                broken.append(f"{where}: no such heading in {place.relative_to(root)}")
for line in broken:
    print(line, file=sys.stderr)
if broken:
    sys.exit(1)
print(f"the links of {len(documents)} documents lead somewhere")
