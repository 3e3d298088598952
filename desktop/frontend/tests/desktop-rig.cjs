// The desktop program as a user runs it, for the page's end-to-end tests: a private PulseAudio whose
// microphone plays a 220 Hz tone, the stand-in content service, and Kestrane headless with the real agents
// from a folder of the test's own. Every process is the test's child and is ended by its pid; the user's
// sound server, display and folders are never touched.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { eventually, serveFrontend, launchBrowser } = require('./browser-support.cjs');

const kToneHz = 220;
const kRate = 48000;

class Child {
    constructor(command, args, { env, log }) {
        this.log = log;
        const out = fs.openSync(log, 'a');
        this.process = spawn(command, args, { env, stdio: ['ignore', out, out] });
        fs.closeSync(out);
        this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })));
        this.running = true;
        this.exited.then(() => { this.running = false; });
    }

    get pid() { return this.process.pid; }
    output() { return fs.existsSync(this.log) ? fs.readFileSync(this.log, 'utf8') : ''; }

    // SIGTERM, then SIGKILL after `graceMs`; resolves with how it ended.
    async stop(graceMs = 10000) {
        if (this.running) this.process.kill('SIGTERM');
        const timer = setTimeout(() => { if (this.running) this.process.kill('SIGKILL'); }, graceMs);
        const ended = await this.exited;
        clearTimeout(timer);
        return ended;
    }
}

class DesktopRig {
    constructor() {
        this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrane-page-e2e-'));
        this.children = [];
        const pulse = path.join(this.folder, 'pulse');
        const home = path.join(this.folder, 'home');
        const run = path.join(this.folder, 'run');
        for (const folder of [pulse, home, run]) fs.mkdirSync(folder, { mode: 0o700 });
        fs.writeFileSync(path.join(pulse, 'client.conf'), 'autospawn = no\n');
        const kept = Object.fromEntries(['PATH', 'LANG', 'TMPDIR'].filter((name) => process.env[name])
            .map((name) => [name, process.env[name]]));
        this.env = {
            ...kept,
            HOME: home, XDG_DATA_HOME: home, XDG_CACHE_HOME: home, XDG_CONFIG_HOME: home, XDG_STATE_HOME: home,
            XDG_RUNTIME_DIR: run,
            // Where Kestrane puts its bus in that folder, named for the stand-in's account side.
            KESTRANE_BROKER_PUB_ADDRESS: `ipc://${run}/kestrane/bus-pub`,
            KESTRANE_BROKER_SUB_ADDRESS: `ipc://${run}/kestrane/bus-sub`,
            PULSE_SERVER: `unix:${pulse}/native`, PULSE_RUNTIME_PATH: pulse, PULSE_STATE_PATH: pulse,
            PULSE_CLIENTCONFIG: path.join(pulse, 'client.conf'), JACK_NO_START_SERVER: '1',
            KESTRANE_STREAM_ON_START: '1',
            // The sound libraries keep memory to process end; the agents' own code is leak-checked elsewhere.
            ASAN_OPTIONS: 'detect_leaks=0',
        };
        this.pulseFolder = pulse;
    }

    // A private X server for what listens to the keyboard (the program itself stays headless): its display
    // goes in the environment, and xdotool types there. Its keys never repeat (-r): a server held up on a busy
    // machine between a key's press and its release would otherwise repeat the key, and an Escape repeated
    // into the next dialog closed it.
    async startDisplay() {
        const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '640x480x24', '-nolisten', 'tcp', '-r'],
            { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
        const exited = new Promise((resolve) => server.on('exit', resolve));
        this.children.push({ stop: async () => { server.kill('SIGTERM'); await exited; } });
        let number = '';
        await new Promise((resolve, reject) => {
            server.stdio[3].on('data', (chunk) => {
                number += chunk;
                if (number.includes('\n')) resolve();
            });
            exited.then(() => reject(new Error('Xvfb did not start')));
        });
        Object.assign(this.env, { DISPLAY: `:${number.trim()}`, QT_QPA_PLATFORM: 'offscreen' });
    }

    // The display as a user's desktop, for a program with windows (its file dialogs among them): a window
    // manager that gives new windows the focus, and the window's page open to a debugging port on loopback,
    // where its address (and so the bridge's port and key) can be read.
    async startWindowedDisplay() {
        await this.startDisplay();
        delete this.env.QT_QPA_PLATFORM;
        this.debuggingPort = await freePort();
        Object.assign(this.env, {
            QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${this.debuggingPort}`,
            // No D-Bus launcher forked from the threaded program; the web engine's sandbox does not start for root.
            DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(this.folder, 'no-bus')}`,
            // Qt's web engine frees some of its own objects through a base of another size when a window closes (a
            // fault of the library), where AddressSanitizer would end the program.
            ASAN_OPTIONS: `${this.env.ASAN_OPTIONS}:new_delete_type_mismatch=0`,
            ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
        });
        const manager = this.start('openbox', 'openbox', ['--sm-disable']);
        await eventually(() => !manager.running || /window id/.test(this.xprop('-root', '_NET_SUPPORTING_WM_CHECK')),
            'the window manager runs', 30000);
        if (!manager.running) throw new Error(`openbox did not start:\n${manager.output()}`);
        this.windowed = true;
    }

    xprop(...args) {
        return spawnSync('xprop', args, { env: this.env, encoding: 'utf8' }).stdout ?? '';
    }

    xdotool(...args) {
        return spawnSync('xdotool', args, { env: this.env, encoding: 'utf8' });
    }

    // A program of the test's own, found on PATH before the system's.
    addProgram(name, script) {
        const programs = path.join(this.folder, 'programs');
        fs.mkdirSync(programs, { recursive: true });
        fs.writeFileSync(path.join(programs, name), script, { mode: 0o755 });
        if (!(this.env.PATH ?? '').startsWith(`${programs}:`)) this.env.PATH = `${programs}:${this.env.PATH ?? '/usr/bin:/bin'}`;
    }

    // The desktop's settings.ini, written before it starts.
    writeDesktopSettings(text) {
        const folder = path.join(this.env.XDG_DATA_HOME, 'KestraneV3');
        fs.mkdirSync(folder, { recursive: true });
        fs.writeFileSync(path.join(folder, 'settings.ini'), text);
    }

    start(name, command, args, env = this.env) {
        const child = new Child(command, args, { env, log: path.join(this.folder, `${name}.log`) });
        this.children.push(child);
        return child;
    }

    defaultSource() {
        return this.pactl('get-default-source').stdout.trim();
    }

    pactl(...args) {
        return spawnSync('pactl', args, { env: this.env, encoding: 'utf8' });
    }

    // The microphone is a null sink's monitor fed by a sine, remapped as the source "microphone".
    async startSoundServer() {
        this.pulse = this.start('pulseaudio', 'pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
            '--use-pid-file=no', '--disallow-exit', '--log-target=stderr',
            '-L', `module-native-protocol-unix auth-anonymous=1 socket=${this.pulseFolder}/native`,
            '-L', 'module-null-sink sink_name=speakers',
            '-L', 'module-null-sink sink_name=microphone_feed',
            '-L', `module-sine sink=microphone_feed frequency=${kToneHz}`,
            '-L', 'module-remap-source source_name=microphone master=microphone_feed.monitor']);
        await eventually(() => !this.pulse.running || this.pactl('info').status === 0, 'the sound server serves', 30000);
        if (!this.pulse.running) throw new Error(`PulseAudio did not start:\n${this.pulse.output()}`);
        this.pactl('set-default-source', 'microphone');
        this.pactl('set-default-sink', 'speakers');
        // A null sink that no stream asks for low latency renders two seconds at a time; a sound card does
        // not. Quiet streams hold both there, as make run does, before the agent starts.
        const pacers = ['speakers', 'microphone_feed'].map((sink) => this.start(`pacer-${sink}`, 'pacat',
            ['-v', '-d', sink, '--latency-msec=10', '--raw', '/dev/zero']));
        for (const pacer of pacers) {
            await eventually(() => pacer.output().includes('Stream successfully created'), 'a pacer plays', 30000);
        }
        // The sink takes up the low latency only after the block it was rendering when the stream came.
        await new Promise((resolve) => setTimeout(resolve, 2500));
    }

    // The stand-in prints the settings that trust it, then its catalogue; it also plays the account service,
    // with client credentials and one sign-in code made for the run.
    async startContentService(standIn) {
        this.standIn = this.start('cds-standin', standIn, ['--account-service', path.join(this.folder, 'account')]);
        await eventually(() => /^pin /m.test(this.standIn.output()) || !this.standIn.running, 'the stand-in listens', 60000);
        const setting = (name) => (this.standIn.output().match(new RegExp(`^${name} (.+)$`, 'm')) || [])[1];
        if (!setting('pin')) throw new Error(`The stand-in did not start:\n${this.standIn.output()}`);
        Object.assign(this.env, {
            KESTRANE_CDS_HOST: setting('address'), KESTRANE_CDS_CA_FILE: setting('ca'), KESTRANE_CDS_PIN: setting('pin'),
            KESTRANE_CDS_API_KEY: 'stand-in', KESTRANE_CDS_PARTNER_USER_ID: 'stand-in',
            KSTR_CDSA_DOWNLOAD_PATH: path.join(this.folder, 'content'),
            KESTRANE_ACCOUNT_BASE_URL: setting('address'), KESTRANE_ACCOUNT_CA_FILE: setting('ca'),
            KESTRANE_ACCOUNT_PIN: setting('pin'), KESTRANE_ACCOUNT_CLIENT_ID: setting('account-client-id'),
            KESTRANE_ACCOUNT_CLIENT_SECRET_FILE: setting('account-client-secret-file'),
        });
        this.signInCode = setting('account-code');
    }

    // Kestrane (headless: the environment names no display) linked into a folder of its own with its agents beside it in kit/ (each run's agents are
    // distinct files, so no other run's stale-agent check meets them). Resolves once both agents joined,
    // with the bridge's port and key and the agents' pids.
    async startDesktop({ program, audioAgent, contentAgent, frontendOrigin }) {
        const bin = path.join(this.folder, 'bin');
        fs.mkdirSync(path.join(bin, 'kit'), { recursive: true });
        const link = (from, to) => { try { fs.linkSync(from, to); } catch { fs.copyFileSync(from, to); fs.chmodSync(to, 0o755); } };
        link(program, path.join(bin, 'Kestrane'));
        link(audioAgent, path.join(bin, 'kit', 'KestraneAudioAgent'));
        link(contentAgent, path.join(bin, 'kit', 'KestraneCDSAgent'));
        // Signed in with the run's code as it starts (a link is the first argument), so the agents ask the content
        // service with a user's token.
        this.desktop = this.start('kestrane', path.join(bin, 'Kestrane'),
            [`kestrane://login?login_token=${this.signInCode}`, '--frontend-origin', frontendOrigin]);
        this.desktopCommand = { program: path.join(bin, 'Kestrane'), frontendOrigin };
        if (this.windowed) return this.windowedDesktopStarted();
        const joined = /Both agents joined the bus \(audio agent pid (\d+), content agent pid (\d+)\)/;
        await eventually(() => joined.test(this.desktop.output()) || !this.desktop.running, 'the agents joined', 180000);
        const [, audioPid, contentPid] = this.desktop.output().match(joined) || [];
        const [, port, key] = this.desktop.output().match(/^ {2}bridge: ws:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{32})$/m) || [];
        if (!audioPid || !port) throw new Error(`Kestrane did not start:\n${this.desktop.output()}`);
        await eventually(() => /^request GET \/v1\/accounts\/users\//m.test(this.standIn.output()), 'the sign-in', 60000);
        return { port: Number(port), key, audioAgentPid: Number(audioPid), contentAgentPid: Number(contentPid) };
    }

    // Kestrane with windows ended as a user quits it and started again as a user does, without a link: it signs
    // in with what it kept. Resolves as startDesktop does.
    async restartWindowedDesktop() {
        const { program, frontendOrigin } = this.desktopCommand;
        const logged = this.desktopLog().length;
        await this.desktop.stop(30000);
        // A port of its own: the ended run's may still be held for a while.
        this.debuggingPort = await freePort();
        this.env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${this.debuggingPort}`;
        this.desktop = this.start('kestrane', program, ['--frontend-origin', frontendOrigin]);
        return this.windowedDesktopStarted(() => {
            const log = this.desktopLog();
            return log.length < logged ? log : log.slice(logged);
        });
    }

    // With windows the program prints no bridge address: the window's page has it in its own address.
    async windowedDesktopStarted(logOfThisRun = () => this.desktopLog()) {
        await eventually(() => logOfThisRun().includes('The front end has loaded') || !this.desktop.running,
            'the window loaded its page', 180000);
        if (!this.desktop.running) throw new Error(`Kestrane did not start:\n${this.desktop.output()}`);
        let listed = 'nothing';
        const address = await eventually(async () => {
            const pages = await fetch(`http://127.0.0.1:${this.debuggingPort}/json/list`).then((answer) => answer.json())
                .catch((error) => { listed = error.message; return []; });
            if (pages.length > 0) listed = pages.map((entry) => entry.url).join(', ');
            return pages.map((entry) => /#\/h\/(\d+)\/([0-9a-f]{32})/.exec(entry.url ?? '')).find(Boolean);
        }, 'the window\'s page names the bridge', 30000).catch((error) => {
            throw new Error(`${error.message} (its debugging port lists: ${listed})\n${this.desktop.output().slice(-3000)}`);
        });
        await eventually(() => /^request GET \/v1\/accounts\/users\//m.test(this.standIn.output()), 'the sign-in', 60000);
        return { port: Number(address[1]), key: address[2] };
    }

    // The window's own page, over the web engine's debugging protocol.
    async windowPage() {
        const entry = await eventually(async () => {
            const pages = await fetch(`http://127.0.0.1:${this.debuggingPort}/json/list`).then((answer) => answer.json())
                .catch(() => []);
            return pages.find((page) => /#\/h\/\d+\//.test(page.url ?? '') && page.webSocketDebuggerUrl);
        }, 'the window\'s page open to debugging', 30000);
        return DebuggedPage.connect(entry.webSocketDebuggerUrl);
    }

    desktopLog() {
        const file = path.join(this.env.XDG_DATA_HOME, 'KestraneV3', 'logs', 'kestrane-desktop.log');
        return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    }

    // `seconds` of the source as mono floats, from parecord's raw output.
    async record(source, seconds) {
        const wanted = Math.round(seconds * kRate) * 4;
        const recorder = spawn('parecord', ['--raw', '--format=float32le', `--rate=${kRate}`, '--channels=1',
            '--latency-msec=20', '-d', source], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
        const chunks = [];
        let length = 0;
        let errors = '';
        recorder.stderr.on('data', (chunk) => { errors += chunk; });
        const ended = new Promise((resolve) => recorder.on('exit', resolve));
        await new Promise((resolve) => {
            recorder.stdout.on('data', (chunk) => {
                chunks.push(chunk);
                length += chunk.length;
                if (length >= wanted) resolve();
            });
            ended.then(resolve);
        });
        recorder.kill('SIGTERM');
        await ended;
        const bytes = Buffer.concat(chunks).subarray(0, wanted);
        if (bytes.length < wanted) throw new Error(`parecord ended early: ${errors}`);
        const samples = new Float32Array(bytes.length / 4);
        for (let i = 0; i < samples.length; ++i) samples[i] = bytes.readFloatLE(i * 4);
        return samples;
    }

    // Ends Kestrane first (it shuts its agents down), then the stand-in, the pacers and the sound server.
    async stop() {
        for (const child of [this.desktop, this.standIn].filter(Boolean)) await child.stop(30000);
        for (const child of this.children.slice().reverse()) await child.stop();
        fs.rmSync(this.folder, { recursive: true, force: true });
    }
}

// A page driven over the debugging protocol: what it evaluates, and its pixels as the window shows them.
class DebuggedPage {
    static async connect(url) {
        const WebSocket = require('ws');
        const socket = new WebSocket(url, { perMessageDeflate: false });
        await new Promise((resolve, reject) => {
            socket.once('open', resolve);
            socket.once('error', reject);
        });
        return new DebuggedPage(socket);
    }

    constructor(socket) {
        this.socket = socket;
        this.nextId = 1;
        this.waiting = new Map();
        socket.on('message', (data) => {
            const message = JSON.parse(data);
            const waiter = this.waiting.get(message.id);
            if (!waiter) return;
            this.waiting.delete(message.id);
            if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
            else waiter.resolve(message.result);
        });
        socket.on('close', () => {
            for (const waiter of this.waiting.values()) waiter.reject(new Error(`${waiter.method}: the page's debugging connection closed`));
            this.waiting.clear();
        });
    }

    // One command, answered within `boundMs`.
    call(method, params = {}, boundMs = 30000) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.waiting.delete(id);
                reject(new Error(`${method}: no answer within ${boundMs} ms`));
            }, boundMs);
            const settle = (action) => (value) => { clearTimeout(timer); action(value); };
            this.waiting.set(id, { method, resolve: settle(resolve), reject: settle(reject) });
            this.socket.send(JSON.stringify({ id, method, params }));
        });
    }

    async evaluate(expression) {
        const { result, exceptionDetails } = await this.call('Runtime.evaluate', { expression, returnByValue: true });
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
        return result.value;
    }

    // The rectangle of the page (CSS pixels from the document's corner) as the window shows it: RGB bytes.
    async pixels({ x, y, width, height }) {
        const { data } = await this.call('Page.captureScreenshot', { format: 'png', clip: { x, y, width, height, scale: 1 } });
        return rgbOf(Buffer.from(data, 'base64'));
    }

    close() {
        this.socket.close();
    }
}

// A picture file's (or PNG bytes') pixels as RGB bytes, read by ffmpeg.
function rgbOf(picture) {
    const input = Buffer.isBuffer(picture) ? ['-f', 'png_pipe', '-i', 'pipe:0'] : ['-i', picture];
    const result = spawnSync('ffmpeg', ['-loglevel', 'error', ...input, '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
        { input: Buffer.isBuffer(picture) ? picture : undefined, maxBuffer: 64 * 1024 * 1024 });
    if (result.status !== 0) throw new Error(`ffmpeg could not read the picture: ${result.stderr}`);
    return result.stdout;
}

// The mean colour of RGB bytes, [red, green, blue].
function meanColour(rgb) {
    const sums = [0, 0, 0];
    for (let index = 0; index + 2 < rgb.length; index += 3) {
        for (let channel = 0; channel < 3; ++channel) sums[channel] += rgb[index + channel];
    }
    const count = Math.max(1, Math.floor(rgb.length / 3));
    return sums.map((sum) => Math.round(sum / count));
}

// The magnitude of `samples` at `hz` (a single DFT bin under a Hann window), relative to a full-scale sine.
function magnitudeAt(samples, hz, rate = kRate) {
    let re = 0;
    let im = 0;
    const n = samples.length;
    for (let i = 0; i < n; ++i) {
        const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
        const phase = (2 * Math.PI * hz * i) / rate;
        re += samples[i] * w * Math.cos(phase);
        im -= samples[i] * w * Math.sin(phase);
    }
    return (Math.hypot(re, im) * 4) / n;
}

// The strongest frequency between `low` and `high` Hz, to 1 Hz: a search in 8 Hz steps (the Hann window's
// main lobe is wider), then in 1 Hz steps around the best.
function dominantFrequency(samples, low = 100, high = 1500) {
    const strongest = (from, to, step) => {
        let best = from;
        let bestMagnitude = -1;
        for (let hz = from; hz <= to; hz += step) {
            const magnitude = magnitudeAt(samples, hz);
            if (magnitude > bestMagnitude) [best, bestMagnitude] = [hz, magnitude];
        }
        return best;
    };
    const coarse = strongest(low, high, 8);
    return strongest(Math.max(low, coarse - 8), Math.min(high, coarse + 8), 1);
}

function rms(samples) {
    let sum = 0;
    for (const sample of samples) sum += sample * sample;
    return Math.sqrt(sum / samples.length);
}

// A TCP port that was free a moment ago on loopback.
function freePort() {
    const net = require('node:net');
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

// The programs the tests run, named by the build; a reason to skip when one is not.
const kDesktopPrograms = {
    program: process.env.KESTRANE_DESKTOP_PROGRAM,
    audioAgent: process.env.KESTRANE_AUDIO_AGENT_PROGRAM,
    contentAgent: process.env.KESTRANE_CDS_AGENT_PROGRAM,
};
const kStandIn = process.env.KESTRANE_CDS_STANDIN;
const kSkipWithoutPrograms = !(kDesktopPrograms.program && kDesktopPrograms.audioAgent && kDesktopPrograms.contentAgent
    && kStandIn) && 'the programs are not named (KESTRANE_DESKTOP_PROGRAM, KESTRANE_AUDIO_AGENT_PROGRAM, '
    + 'KESTRANE_CDS_AGENT_PROGRAM, KESTRANE_CDS_STANDIN)';
const kVirtualMicrophone = 'kestrane_virtual_microphone_source';

// A run's start: the front end served, a browser, then the rig's sound server, stand-in service and Kestrane
// with its agents, and a page of the window's size. `prepare(rig)` sets the rig up before anything starts
// (programs on PATH, settings, a display). Everything made so far is in `run`, for endRun, whatever fails.
async function startRun(run, { prepare } = {}) {
    run.site = await serveFrontend();
    run.browser = await launchBrowser();
    run.rig = new DesktopRig();
    if (prepare) await prepare(run.rig);
    await run.rig.startSoundServer();
    await run.rig.startContentService(kStandIn);
    run.started = await run.rig.startDesktop({ ...kDesktopPrograms, frontendOrigin: run.site.origin });
    run.page = await run.browser.newPage({ viewport: { width: 725, height: 816 } });
    return run;
}

// A run's end, in order: the page and the browser, then the programs, then the page's server.
async function endRun({ page, browser, rig, site }) {
    if (page) await page.close();
    if (browser) await browser.close();
    if (rig) await rig.stop();
    if (site) await site.close();
}

module.exports = {
    DesktopRig, freePort, startRun, endRun, kDesktopPrograms, kStandIn, kSkipWithoutPrograms, kVirtualMicrophone,
    dominantFrequency, magnitudeAt, rms, kToneHz, kRate, rgbOf, meanColour,
};
