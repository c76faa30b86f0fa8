#!/usr/bin/env python3
"""Reads a run's standard output as --json prints it, strictly, and checks it.

    json_lines.py FILE EXIT_CODE [EXPRESSION...]

Every line of FILE must be one JSON object (UTF-8, no key twice, no NaN or Infinity) with a
string "event"; the last object, and only it, is the outcome: "outcome" (done, failed or
stopped), "cause" (empty exactly when done) and "exit_code" (EXIT_CODE, the program's own).
Each EXPRESSION is then evaluated with events (every object) and end (the outcome) and must be
true. EXIT_CODE "-" reads a listing: no outcome, only the expressions.
"""
import json
import sys


def unique_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a key given twice: %s" % keys)
    return dict(pairs)


def no_constant(name):
    raise ValueError("%s is no JSON value" % name)


def main():
    path, exit_code, expressions = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = open(path, "rb").read().decode("utf-8")  # a byte that is no UTF-8 fails here
    if not text.endswith("\n"):
        raise AssertionError("the output does not end with a line feed: %r" % text[-80:])
    events = []
    for n, line in enumerate(text[:-1].split("\n"), 1):
        o = json.loads(line, object_pairs_hook=unique_keys, parse_constant=no_constant)
        assert isinstance(o, dict) and isinstance(o.get("event"), str), "line %d: %s" % (n, line)
        if o["event"] == "notice":
            assert o["severity"] in ("error", "warning", "information") and o["text"], o
        if o["event"] == "progress":
            assert o["percent"] in range(0, 101, 10), o
        events.append(o)
    end = None
    if exit_code != "-":
        outcomes = [o for o in events if o["event"] == "outcome"]
        assert len(outcomes) == 1 and events[-1] is outcomes[0], "not one outcome, last: %s" % [
            o["event"] for o in events]
        end = outcomes[0]
        assert end["outcome"] in ("done", "failed", "stopped"), end
        assert isinstance(end["cause"], str) and (end["cause"] == "") == (end["outcome"] == "done"), end
        assert end["exit_code"] == int(exit_code), "exit code %s, the outcome says %s" % (
            exit_code, end["exit_code"])
    for e in expressions:
        # In brackets, so that an expression may run over several lines.
        assert eval("(%s)" % e, {"events": events, "end": end}), "not true: %s\nevents: %s" % (
            e, json.dumps(events, indent=1))


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, ValueError, KeyError, TypeError, SyntaxError, UnicodeDecodeError) as e:
        print("FAIL (json): %s: %s" % (type(e).__name__, e))
        sys.exit(1)
