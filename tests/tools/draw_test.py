# SPDX-License-Identifier: MIT
"""korvid2 draw: the SVG is well-formed XML and names every layer, the
inputs and outputs with their names, and one dashed arrow per skip
connection; the DOT is valid for Graphviz; PNG is made by Graphviz or
refused with the package to install; README's picture is what the tool
draws today.

    draw_test.py KORVID2_TOOL SOURCE_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
TOOL, SOURCE = sys.argv[1], pathlib.Path(sys.argv[2])
DRIVE_C = r"c:\temp\tvantor"

# Three layers, the last reading all earlier values (two skip arrows: from
# the inputs and from layer 1), names that XML must escape, and more output
# names than a box shows.
SHORTCUT_DEF = """KORVID2-DEF 2
inputs 2
input_names a<b&"q'uote" temp°C
layer 2 tanh
  weights 1 2 3 4
  biases 0 0
layer 1 relu
  weights 1 1
  biases 0
layer 40 linear
  from all
  weights {weights}
  biases {biases}
output_names {names}
end
""".format(
    weights=" ".join(["1"] * 40 * 5),
    biases=" ".join(["0"] * 40),
    names=" ".join(f"output_number_{i}" for i in range(40)),
)

# (network, layers, skip arrows, texts that must be shown)
CASES = [
    (DRIVE_C + r"\netfile2.def", 2, 0, ["age, sex, bmi", "progression", "tanh", "scaling: standard"]),
    (DRIVE_C + r"\netfile9.onnx", 2, 0, ["gelu", "10 inputs", "1 output"]),
    (DRIVE_C + r"\netfile10.net", 2, 1, ["fann_elliot_symmetric", "reads the inputs and every earlier layer",
                                         "scaling: fann"]),
    ("@shortcut.def", 3, 2, ["a<b&\"q'uote\", temp°C", "output_number_0,", "more)", "relu"]),
    # A graph: residuals added (a "+" where they arrive), a skip by
    # concatenation, outputs from two layers.
    (str(SOURCE / "tests/fuzz/corpus/version4_graph.def"), 4, 3,
     ["no weights, adds the inputs and layer 1", "reads the inputs and layer 3 side by side",
      "from layer 4 and layer 2", "+"]),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def draw(network, out, env=None):
    return subprocess.run([TOOL, "draw", network, str(out)], capture_output=True, text=True, env=env)


def texts(svg_path):
    root = ElementTree.parse(svg_path).getroot()
    return root, ["".join(t.itertext()) for t in root.iter(SVG + "text")]


def check_svg(network, layers, skips, shown, out):
    result = draw(network, out)
    check(result.returncode == 0 and result.stderr == "", f"{network}: draw exits 0 quietly: {result.stderr}")
    try:
        root, lines = texts(out)
    except ElementTree.ParseError as error:
        check(False, f"{network}: the SVG is well-formed XML: {error}")
        return
    groups = [g.get("id") for g in root.iter(SVG + "g")]
    check(groups == ["inputs"] + [f"layer{k}" for k in range(1, layers + 1)] + ["outputs"],
          f"{network}: a box for the inputs, each layer and the outputs, in order: {groups}")
    for k in range(1, layers + 1):
        check(any(line.startswith(f"layer {k}: ") for line in lines), f"{network}: layer {k} is named")
    whole = "\n".join(lines)
    for text in shown:
        check(text in whole, f"{network}: shows {text!r}")
    dashed = [p for p in root.iter(SVG + "path") if p.get("stroke-dasharray")]
    check(len(dashed) == skips, f"{network}: {skips} skip arrows, found {len(dashed)}")


def main():
    with tempfile.TemporaryDirectory() as scratch_name:
        scratch = pathlib.Path(scratch_name)
        (scratch / "shortcut.def").write_text(SHORTCUT_DEF, encoding="utf-8")
        for network, layers, skips, shown in CASES:
            name = str(scratch / network[1:]) if network.startswith("@") else network
            check_svg(name, layers, skips, shown, scratch / "out.svg")

            dot_file = scratch / "out.dot"
            result = draw(name, dot_file)
            check(result.returncode == 0, f"{network}: .dot drawn: {result.stderr}")
            dot_text = dot_file.read_text(encoding="utf-8")
            for k in range(1, layers + 1):
                check(f"  layer{k} [label=\"layer {k}: " in dot_text, f"{network}: the DOT has layer {k}")
            if shutil.which("dot"):
                checked = subprocess.run(["dot", "-Tsvg", str(dot_file)], capture_output=True, text=True)
                check(checked.returncode == 0 and checked.stderr == "",
                      f"{network}: Graphviz reads the DOT: {checked.stderr}")

        png = scratch / "out.png"
        if shutil.which("dot"):
            result = draw(CASES[2][0], png)
            check(result.returncode == 0 and png.read_bytes().startswith(b"\x89PNG\r\n\x1a\n"),
                  f"a PNG through Graphviz: {result.stderr}")
        png.unlink(missing_ok=True)
        result = draw(CASES[2][0], png, env=dict(os.environ, PATH=str(scratch / "no-such-dir")))
        check(result.returncode == 4 and "apt-get install graphviz" in result.stderr and not png.exists(),
              f"without Graphviz, PNG is refused with the package to install: {result.returncode} {result.stderr}")

        result = draw(CASES[0][0], scratch / "out.pdf")
        check(result.returncode == 2 and "OUT must end in .svg, .dot or .png" in result.stderr,
              f"an OUT of another kind is a usage error: {result.stderr}")
        result = draw(str(scratch / "none.def"), scratch / "none.svg")
        check(result.returncode == 1 and "file not found" in result.stderr and not (scratch / "none.svg").exists(),
              f"a missing network writes no picture: {result.stderr}")

        # README's picture: the command it shows gives these very bytes.
        result = draw(DRIVE_C + r"\netfile10.net", scratch / "netfile10.svg")
        check((scratch / "netfile10.svg").read_bytes() == (SOURCE / "docs" / "netfile10.svg").read_bytes(),
              "docs/netfile10.svg is what `korvid2 draw 'c:\\temp\\tvantor\\netfile10.net' netfile10.svg` draws")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
