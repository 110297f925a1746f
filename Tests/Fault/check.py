#!/usr/bin/env python3
"""Reads what the development relay received (its --json event lines, one file per relay process, in order) and
says which numbered events arrived: lost, duplicated, out of order. Chat lines are numbered by their text
("line N"), deaths by their weapon ("FN").
Usage: check.py chat|died EXPECTED FILE...   Prints one JSON object; exit code 0 always (the caller judges)."""
import json
import re
import sys

kind = sys.argv[1]
topic, field, pattern = {
    "chat": ("v1/player/chat", "Message", r"line (\d+)"),
    "died": ("v1/player/died", "Weapon", r"F(\d+)(?:_x*)?"),
}[kind]
expected = int(sys.argv[2])
received = []
for path in sys.argv[3:]:
    with open(path, encoding="utf-8", errors="replace") as events:
        for line in events:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("topic") != topic:
                continue
            match = re.fullmatch(pattern, str(event.get("data", {}).get(field, "")))
            if match:
                received.append(int(match.group(1)))

seen = set()
duplicated = []
for number in received:
    if number in seen:
        duplicated.append(number)
    seen.add(number)
lost = [number for number in range(1, expected + 1) if number not in seen]
first = []
for number in received:
    if number not in first:
        first.append(number)
in_order = first == sorted(first)
print(json.dumps({"received": len(received), "lost": len(lost), "duplicated": len(duplicated), "in_order": in_order,
                  "first": first[0] if first else 0, "last": first[-1] if first else 0,
                  "some_lost": lost[:10], "some_duplicated": duplicated[:10]}))
