#!/usr/bin/env python3
"""Checks the manual pages against the programs they describe.

  check_man_pages.py render PAGE...
      man renders every page (compressed or not) with no warning on stderr.

  check_man_pages.py cover PROGRAM PAGE [--commands]
      Everything PROGRAM --help prints has an entry (a .TP tag) in PAGE:
      - every environment variable (NAME_WITH_UNDERSCORE) in ENVIRONMENT;
      - every status after "Exit status:" in EXIT STATUS;
      - with --commands, PROGRAM has commands: each one listed under
        "Commands:" in the main help has a subsection of its own under
        COMMANDS, and every option (-x, --name) of "PROGRAM COMMAND --help"
        has an entry in that subsection or in COMMON OPTIONS;
      - without --commands, every option has an entry under OPTIONS.

The help is parsed, not listed here, so a new option or command fails the
check until its page tells of it.
"""
import gzip
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
ENV_VAR = re.compile(r"\b([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9])\b(?!-)")
COMMAND_LINE = re.compile(r"^  ([a-z][\w-]*(?: [a-z][\w-]*)*)")
STATUS = re.compile(r"(?:^|[,;])\s*(\d+)\s")
SIGNAL_STATUS = re.compile(r"(?<![\d-])(129|1[3-5]\d)\b")


def man_env(width):
    env = dict(os.environ)
    env.update(LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH=str(width), MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    return env


def render(page, width=80, warnings=False):
    cmd = ["man"] + (["--warnings"] if warnings else []) + ["-E", "UTF-8", "-l", page]
    r = subprocess.run(cmd, capture_output=True, text=True, env=man_env(width))
    return r.returncode, r.stdout, r.stderr


def help_text(program, args):
    r = subprocess.run([program] + args + ["--help"], capture_output=True, text=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=30)
    if r.returncode != 0:
        sys.exit(f"FAIL: {' '.join([program] + args)} --help exited with {r.returncode}: {r.stderr}")
    return r.stdout


def unescape(line):
    """The text of one roff line: no request name, fonts, quotes or escapes."""
    line = re.sub(r"^\.[A-Za-z]+\s*", "", line)
    line = re.sub(r"\\f(\[[^]]*\]|.)", "", line)
    line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\ ", " ").replace("\\&", "")
    line = re.sub(r"\\\((..)", "", line)
    return line.replace('"', "")


class Page:
    """A page as its source tells it: sections (.SH), subsections (.SS) and
    the tags of their entries (.TP, .TQ), the words a reader looks for.
    Mentioning an option in passing is not enough: it needs an entry."""

    def __init__(self, path):
        code, out, err = render(path)
        if code != 0 or not out.strip():
            sys.exit(f"FAIL: man cannot render {path}: {err}")
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt", encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.tags = {}  # (section, subsection or None) -> the entries' tags, one a line
        section = sub = None
        tag_next = False
        for line in lines:
            if line.startswith(".SH "):
                section, sub = unescape(line).strip(), None
                self.tags.setdefault((section, None), "")
            elif line.startswith(".SS "):
                sub = unescape(line).strip()
                self.tags.setdefault((section, sub), "")
            elif line.startswith((".TP", ".TQ")):
                tag_next = True
            elif tag_next and not line.startswith('.\\"'):
                tag_next = False
                self.tags[(section, sub)] += unescape(line) + "\n"

    def section_tags(self, name):
        """The tags of a section and of all its subsections."""
        return "".join(t for (sec, _), t in self.tags.items() if sec == name)

    def subsection_tags(self, section, heading):
        return self.tags.get((section, heading))

    def has_subsection(self, section, heading):
        return (section, heading) in self.tags


def has_token(text, token):
    return re.search(r"(?<![\w-])" + re.escape(token) + r"(?![\w-])", text) is not None


def options_of(help_out):
    return sorted(set(OPTION.findall(help_out)))


def env_vars_of(help_out):
    return sorted(set(ENV_VAR.findall(help_out)))


def statuses_of(help_out):
    """The numbers of an "Exit status:" list (up to the next blank line)."""
    m = re.search(r"Exit status:(.*?)(?:\n\s*\n|\Z)", help_out, re.S)
    found = set(STATUS.findall(" " + m.group(1).replace("\n", " "))) if m else set()
    # A status a signal gives (128 + its number), wherever the help names it.
    found |= set(SIGNAL_STATUS.findall(help_out))
    return sorted(found)


def commands_of(help_out):
    m = re.search(r"^Commands:\n(.*?)(?:\n\s*\n|\Z)", help_out, re.S | re.M)
    if not m:
        return []
    names = []
    for line in m.group(1).splitlines():
        c = COMMAND_LINE.match(line)
        if c and c.group(1) not in names:
            names.append(c.group(1))
    return names


def check_common(page, help_out, where, problems):
    for var in env_vars_of(help_out):
        if not has_token(page.section_tags("ENVIRONMENT"), var):
            problems.append(f"{where}: environment variable {var} has no entry in ENVIRONMENT")
    statuses = page.section_tags("EXIT STATUS")
    for n in statuses_of(help_out):
        if not re.search(r"^" + n + r"\s*$", statuses, re.M):
            problems.append(f"{where}: exit status {n} is not an entry of EXIT STATUS")


def cover(program, page_path, with_commands):
    page = Page(page_path)
    problems = []
    name = os.path.basename(program)
    main_help = help_text(program, [])
    check_common(page, main_help, f"{name} --help", problems)
    checked = 0
    if with_commands:
        commands = commands_of(main_help)
        if not commands:
            sys.exit(f"FAIL: no commands found in {name} --help")
        common = page.section_tags("COMMON OPTIONS")
        everywhere = "".join(page.tags.values())
        for token in options_of(main_help):
            checked += 1
            if not has_token(everywhere, token):
                problems.append(f"{name} --help: {token} has no entry in the page")
        # "config get" and "config put" are two commands; "config --help"
        # is answered too and must be covered by their subsections together.
        groups = {}
        for command in commands:
            groups.setdefault(command.split()[0], []).append(command)
        runs = [(c, [c]) for c in commands]
        runs += [(first, group) for first, group in groups.items() if group != [first]]
        for command, headings in runs:
            texts = []
            for heading in headings:
                text = page.subsection_tags("COMMANDS", heading)
                if text is None:
                    problems.append(f"command '{heading}' has no subsection under COMMANDS")
                    text = ""
                texts.append(text)
            own = "\n".join(texts)
            out = help_text(program, command.split())
            options = options_of(out)
            if not options:
                problems.append(f"{name} {command} --help shows no option")
            for token in options:
                checked += 1
                if not (has_token(own, token) or has_token(common, token)):
                    problems.append(f"{name} {command} --help: {token} has no entry in "
                                    f"its subsection nor in COMMON OPTIONS")
            check_common(page, out, f"{name} {command} --help", problems)
    else:
        options = options_of(main_help)
        if not options:
            sys.exit(f"FAIL: no options found in {name} --help")
        for token in options:
            checked += 1
            if not has_token(page.section_tags("OPTIONS"), token):
                problems.append(f"{name} --help: {token} has no entry in OPTIONS")
    for p in problems:
        print("FAIL:", p)
    print(f"{page_path}: {checked} options checked, {len(problems)} missing")
    return 1 if problems else 0


def render_all(pages):
    failed = 0
    for page in pages:
        code, out, err = render(page, warnings=True)
        if code != 0 or err.strip() or not out.strip():
            print(f"FAIL: {page}: exit {code}, stderr:\n{err}")
            failed += 1
        else:
            print(f"{page}: renders without warnings ({len(out.splitlines())} lines)")
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "render":
        return render_all(argv[1:])
    if len(argv) in (3, 4) and argv[0] == "cover":
        return cover(argv[1], argv[2], argv[3:] == ["--commands"])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
