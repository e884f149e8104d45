"""Puts a generated section into a document: the text of SECTION replaces what lies in PATH from
the line BEGIN to the line END (both kept, as SECTION holds them too), or is appended where PATH
has no such section yet.

    python3 scripts/doc_section.py PATH SECTION BEGIN END
"""
import sys

path, section, begin, end = sys.argv[1:]
text = open(path).read()
new = open(section).read().rstrip("\n")
if begin in text and end in text:
    text = text[: text.index(begin)] + new + text[text.index(end) + len(end) :]
else:
    text = text.rstrip("\n") + "\n\n" + new + "\n"
open(path, "w").write(text)
