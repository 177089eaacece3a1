// Rasterises SVG files to PNG with resvg, an SVG renderer independent of the module's cairo
// drawing: node rasterise.js in.svg out.png [in.svg out.png ...]. The picture keeps the SVG's
// own size; shapes are antialiased the way cairo's default does (geometric precision).
'use strict';
const fs = require('fs');
const { Resvg } = require('@resvg/resvg-js');

const args = process.argv.slice(2);
if (args.length === 0 || args.length % 2 !== 0) {
    console.error('usage: node rasterise.js in.svg out.png [in.svg out.png ...]');
    process.exit(2);
}
for (let i = 0; i < args.length; i += 2) {
    const svg = fs.readFileSync(args[i]);
    const resvg = new Resvg(svg, { fitTo: { mode: 'original' }, shapeRendering: 2, imageRendering: 1 });
    fs.writeFileSync(args[i + 1], resvg.render().asPng());
}
