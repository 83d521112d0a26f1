// SPDX-License-Identifier: MIT
// Runs an ONNX model in ONNX Runtime (npm onnxruntime-node) on rows of
// inputs, for the tests that compare its outputs with the runtime's:
//   node ort_run.js ORT_DIR MODEL float64|float32 ROWS_FILE
// ROWS_FILE holds one row of input values a line. Prints the output rows
// the same way (numbers in their shortest exact form), or one line
// "error: ..." when ONNX Runtime refuses the model.
'use strict';
const fs = require('fs');
const path = require('path');
const ort = require(path.join(process.argv[2], 'node_modules', 'onnxruntime-node'));

async function main() {
  const [model, type, rowsFile] = process.argv.slice(3);
  const rows = fs.readFileSync(rowsFile, 'utf8').split('\n').filter((line) => line.trim() !== '')
    .map((line) => line.trim().split(/\s+/).map(Number));
  let session;
  try {
    session = await ort.InferenceSession.create(model, { intraOpNumThreads: 1, interOpNumThreads: 1 });
  } catch (e) {
    console.log('error: ' + String(e.message || e).split('\n')[0]);
    return;
  }
  const width = rows[0].length;
  const data = type === 'float64' ? new Float64Array(rows.length * width) : new Float32Array(rows.length * width);
  rows.forEach((row, r) => row.forEach((v, i) => { data[r * width + i] = v; }));
  let result;
  try {
    result = await session.run({ [session.inputNames[0]]: new ort.Tensor(type, data, [rows.length, width]) });
  } catch (e) {
    console.log('error: ' + String(e.message || e).split('\n')[0]);
    return;
  }
  const out = result[session.outputNames[0]].data;
  const outWidth = out.length / rows.length;
  const lines = [];
  for (let r = 0; r < rows.length; ++r) lines.push(Array.from(out.slice(r * outWidth, (r + 1) * outWidth)).join(' '));
  console.log(lines.join('\n'));
}

main();
