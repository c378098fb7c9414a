// Draws a sign's LED levels (0..255, row by row) onto a canvas as dots, the
// way the Sign Preview window draws them: a dark board, unlit LEDs a dim
// red, lit ones amber, brighter with the level. Each canvas keeps its one
// picture buffer, so playing allocates nothing per frame.
'use strict';
const LumenoLeds = (() => {
  const CELL = 4; // pixels per LED on the canvas; the dot is 3 of them
  const board = [12, 10, 10], unlit = [38, 20, 14], lit = [255, 120, 36];
  const colours = [];
  for (let level = 0; level < 256; ++level) {
    const on = level / 255;
    const f = level === 0 ? 0 : 0.25 + 0.75 * Math.pow(on, 0.8);
    colours.push(unlit.map((u, i) => Math.round(u + (lit[i] - u) * f)));
  }
  const buffers = new WeakMap(); // canvas -> {image, width, height}
  function bufferOf(canvas, width, height) {
    let b = buffers.get(canvas);
    if (b && b.width === width && b.height === height) return b;
    canvas.width = width * CELL;
    canvas.height = height * CELL;
    const image = canvas.getContext('2d').createImageData(canvas.width, canvas.height);
    const data = image.data;
    for (let i = 0; i < data.length; i += 4) {
      data[i] = board[0]; data[i + 1] = board[1]; data[i + 2] = board[2]; data[i + 3] = 255;
    }
    b = { image, width, height };
    buffers.set(canvas, b);
    return b;
  }
  function draw(canvas, levels, width, height) {
    const { image } = bufferOf(canvas, width, height);
    const data = image.data;
    const stride = width * CELL * 4;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const level = levels[y * width + x];
        const c = colours[level];
        const round = level < 128; // a dim dot is round, a bright one glows to its corners
        for (let dy = 0; dy < 3; ++dy) {
          for (let dx = 0; dx < 3; ++dx) {
            const p = (y * CELL + dy) * stride + (x * CELL + dx) * 4;
            if (round && (dx === 0 || dx === 2) && (dy === 0 || dy === 2)) {
              data[p] = board[0]; data[p + 1] = board[1]; data[p + 2] = board[2];
            } else {
              data[p] = c[0]; data[p + 1] = c[1]; data[p + 2] = c[2];
            }
          }
        }
      }
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
  }
  return { draw };
})();
