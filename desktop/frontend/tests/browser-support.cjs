// What the page's browser tests share: the page served from a loopback HTTP server, Debian's chromium
// driven by playwright-core, and waiting for an event with a stated bound.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const kFrontendFolder = path.resolve(__dirname, '..');
const kChromium = process.env.KESTRANE_CHROMIUM || '/usr/bin/chromium';
// The media types the window's ks scheme serves: a file of any other kind fails there, so it fails here too.
const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.otf': 'font/otf', '.webp': 'image/webp' };

// Serves the front end's files (and nothing outside its folder) on a free loopback port.
async function serveFrontend() {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        const file = path.join(kFrontendFolder, name === '/' ? 'index.html' : name);
        const type = kTypes[path.extname(file)];
        if (!type || !file.startsWith(kFrontendFolder + path.sep) || !fs.existsSync(file) ||
            !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'content-type': type });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        origin: `http://127.0.0.1:${server.address().port}`,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

async function launchBrowser() {
    return chromium.launch({ executablePath: kChromium, headless: true });
}

// Polls until `check` gives a truthy value, which it returns; fails after `boundMs` with `what`.
async function eventually(check, what, boundMs = 20000) {
    const deadline = Date.now() + boundMs;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`Not within ${boundMs} ms: ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

module.exports = { serveFrontend, launchBrowser, eventually, kFrontendFolder };
