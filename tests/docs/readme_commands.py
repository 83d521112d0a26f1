# SPDX-License-Identifier: MIT
"""Runs the README's commands as a reader would, in order, in one shell.

Every shell command of the README (its indented blocks) and every Python
block runs, but those in SKIPPED, each with its reason: what needs root, a
display, the network or the whole CI run. A command added to the README
therefore runs here unless it is listed. The shell starts in a scratch
folder that looks like the source tree (links to its folders, and
build/dist the build under test) with HOME another scratch folder, so that
`cmake --install build/dist --prefix ~/.local` and what follows it work on
neither the tree nor the user's home. The README's C program is written to
example.c, as its text says to save it. The exit status of each command
must be 0.

    readme_commands.py SOURCE_DIR BUILD_DIR
"""

import importlib.util
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# Commands not run, by how they begin, and why.
SKIPPED = {
    "scripts/demo.sh": "installs packages as root and opens the demo's window",
    "scripts/packages.sh": "builds the Debian packages; scripts/test.sh runs it and checks them",
    "scripts/test.sh": "the whole CI run",
    "dpkg-buildpackage": "the packages' build, which scripts/packages.sh runs",
    "apt-get install": "installs packages as root",
    "man ": "reads an installed manual page; scripts/packages.sh reads each one",
    "korvid2 run 'Z:\\home\\me\\net.def'": "a network of the reader's own",
    "python3 -m venv": "python.pip_install builds and installs into a throwaway venv",
    "v/bin/": "python.pip_install builds and installs into a throwaway venv",
}
# Blocks not run, by their first line, and why.
SKIPPED_BLOCKS = {
    "korvid2 info  FILE": "the tool's synopsis, whose FILE, IN and OUT stand for the reader's files",
}
# Commands that need a Python module the test machine may lack.
NEEDS_MODULE = {
    "python/examples/compare_with_pytorch.py": "torch",
    "python/examples/score_with_dask.py": "distributed",
    "from distributed import": "distributed",
}
# The same command on less data, so that the test stays quick.
SMALLER = {"--make-rows 2000000": "--make-rows 20000"}


def blocks(text):
    """(line number, "sh" or the fence's language, lines) for each indented
    block after a blank line and each fenced block of the text."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("```"):
            language, start = line.strip()[3:], i + 1
            i += 1
            while not lines[i].lstrip().startswith("```"):
                i += 1
            found.append((start + 1, language, lines[start:i]))
        elif line.startswith("    ") and line.strip() and not lines[i - 1].strip():
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                i += 1
            body = [l.strip() for l in lines[start:i]]
            found.append((start + 1, "sh", [l for l in body if l]))
            continue
        i += 1
    return found


def commands(lines):
    """The shell commands of a block, a line ending in \\ joined to the next."""
    joined, part = [], ""
    for line in lines:
        if line.endswith("\\"):
            part += line[:-1] + " "
        else:
            joined.append(part + line)
            part = ""
    return joined


def why_skipped(command):
    for start, reason in SKIPPED.items():
        if command.startswith(start):
            return reason
    for part, module in NEEDS_MODULE.items():
        if part in command and importlib.util.find_spec(module) is None:
            return f"the Python module {module} is not installed"
    return None


def script(readme_blocks, scratch):
    """The shell script of the README's commands, and what it leaves out."""
    out = ["failed=0"]
    skipped = []
    for number, language, lines in readme_blocks:
        if language == "c":
            (scratch / "example.c").write_text("\n".join(lines) + "\n")
            continue
        if language == "python":
            text = "\n".join(lines)
            reason = why_skipped(text)
            if reason:
                skipped.append((number, "python block", reason))
                continue
            path = scratch / f"readme_{number}.py"
            path.write_text(text + "\n")
            runs = [f"python3 {path.name}"]
        elif language == "sh":
            runs = []
            block_reason = next((r for first, r in SKIPPED_BLOCKS.items() if lines[0].startswith(first)), None)
            if block_reason:
                skipped.append((number, "the block", block_reason))
                continue
            for command in commands(lines):
                reason = why_skipped(command)
                if reason:
                    skipped.append((number, command, reason))
                else:
                    for large, small in SMALLER.items():
                        command = command.replace(large, small)
                    runs.append(command)
        else:
            continue
        for command in runs:
            quoted = command.replace("'", "'\\''")
            out.append(f"echo '+ README.md:{number}: {quoted}'")
            # On a line of its own, as a comment at its end would hide what followed.
            out.append(command)
            out.append(
                f"status=$?; [ $status -eq 0 ] || {{ echo \"FAILED with status $status: README.md:{number}\"; failed=1; }}"
            )
    out.append("exit $failed")
    return "\n".join(out) + "\n", skipped


def main():
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    readme_blocks = blocks((source / "README.md").read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        tree, home = scratch / "tree", scratch / "home"
        tree.mkdir()
        home.mkdir()
        for entry in source.iterdir():
            if entry.name != "build":
                (tree / entry.name).symlink_to(entry)
        (tree / "build").mkdir()
        (tree / "build" / "dist").symlink_to(build)
        text, skipped = script(readme_blocks, tree)
        for number, what, reason in skipped:
            print(f"not run, README.md:{number}: {what}: {reason}")
        # python3 is the Python the module was built for, as on Debian.
        bin_dir = scratch / "bin"
        bin_dir.mkdir()
        (bin_dir / "python3").symlink_to(sys.executable)
        env = dict(os.environ, HOME=str(home), PYTHONDONTWRITEBYTECODE="1")
        env["PATH"] = f"{build / 'tools' / 'korvid2'}:{bin_dir}:{env['PATH']}"
        env["PYTHONPATH"] = str(build / "python")
        for name in ("PKG_CONFIG_PATH", "LD_LIBRARY_PATH"):
            env.pop(name, None)
        result = subprocess.run(["bash", "-c", text], cwd=tree, env=env)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
