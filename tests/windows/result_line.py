#!/usr/bin/env python3
"""Prints the JSON result line of one restor run (the last line of its standard output) with what
differs between systems for the same run left out: the input and output fields, and every spelling
of the given paths (Unix or Windows form) in the message replaced by a placeholder.

Usage: result_line.py <stdout-file> <path> [<path> ...]
"""
import json
import sys


def main():
    lines = open(sys.argv[1], "rb").read().decode("utf-8", "replace").strip().splitlines()
    if not lines:
        print("(no output)")
        return
    try:
        result = json.loads(lines[-1])
    except json.JSONDecodeError:
        print("(not JSON) " + lines[-1])
        return
    result.pop("input", None)
    result.pop("output", None)
    message = result.get("message", "")
    for path in sorted(sys.argv[2:], key=len, reverse=True):
        message = message.replace(path, "<path>")
    result["message"] = message
    print(json.dumps(result, sort_keys=True, ensure_ascii=False))


main()
