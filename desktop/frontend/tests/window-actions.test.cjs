// What the page reaches of the desktop program itself, against the real program: Kestrane headless with its
// real agents, a private PulseAudio and the stand-in content and account service. Each step is done as a user
// does it and checked where the user would notice it: the status bar, the sound server's default microphone,
// the sound settings program started, the account pages, the desktop's log.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { eventually } = require('./browser-support.cjs');
const {
    freePort, startRun, endRun, kSkipWithoutPrograms: kSkip,
    kVirtualMicrophone,
} = require('./desktop-rig.cjs');

const kRobot = '7ac81ca5-0725-5305-970c-fc8808847831';
// A voice the run never chose before the content service goes: not in the content agent's cache.
const kRadio = 'f1b5e008-4727-5db6-9169-570888457fa2';
const kUser = 'local-user@localhost';

let site;
let browser;
let rig;
let started;
let page;
let controlPort;
let soundSettingsMarker;
let shop;
const run = {};

// A page of the test's own, on an origin the settings let report to the login channels.
function serveShop() {
    const server = http.createServer((request, response) => {
        response.writeHead(200, { 'content-type': 'text/html' });
        response.end('<!doctype html><title>shop</title>');
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
        server, origin: `http://127.0.0.1:${server.address().port}`,
    })));
}

before(async () => {
    if (kSkip) return;
    ({ site, browser, rig, started, page } = await startRun(run, {
        async prepare(prepared) {
            // The sound settings the program finds on PATH: a stand-in that notes it was started.
            soundSettingsMarker = path.join(prepared.folder, 'sound-settings-started');
            prepared.addProgram('pavucontrol', `#!/bin/sh\necho "$@" > '${soundSettingsMarker}'\n`);
            // The login channels on a port of the test's own, never the program's usual ones; more page
            // origins written as the configuration page shows them, with a comma and without quotes.
            controlPort = await freePort();
            shop = await serveShop();
            prepared.writeDesktopSettings(`[ControlApi]\nport=${controlPort}\n` +
                `[Account]\npageOrigins=${shop.origin}, https://pay.example.org\n`);
            await prepared.startDisplay();
        },
    }));
});

after(async () => {
    await endRun(run);
    shop?.server.close();
});

function diagnostics() {
    return `\n--- Kestrane's output\n${rig.desktop.output()}\n--- its log (end)\n${rig.desktopLog().slice(-15000)}`;
}

// The log is written out once a second.
async function logged(line, what) {
    await eventually(() => rig.desktopLog().includes(line), what, 10000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
}

const textOf = (selector) => page.locator(selector).textContent();
async function shows(selector, expected, what, boundMs = 30000) {
    const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
    await eventually(async () => matches(await textOf(selector)), what, boundMs).catch(async (error) => {
        throw new Error(`${error.message}: "${await textOf(selector)}"${diagnostics()}`);
    });
}

test('the page tells the truth about the program and reaches what it can do', { skip: kSkip, timeout: 600000 }, async () => {
    await page.goto(`${site.origin}/index.html?os=Linux#/h/${started.port}/${started.key}`);
    await shows('#connection-state', 'Connected', 'the page connected to the bridge');

    // Signed in through the start-up link before the page loaded: the status bar says so from the start.
    await shows('#login-state', /^Signed in as local-user(@localhost)?$/, 'the user signed in at start shown');

    // The stand-in's flags switch the key binds on; the section lists what can be bound.
    await eventually(() => rig.desktopLog().includes('KeyBinds is enabled'), 'the key binds switched on by the flags', 30000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
    await eventually(async () => (await page.locator('#keybind-list li').count()) >= 11, 'the bindable actions listed', 30000);
    assert.ok((await page.locator('#keybind-list .name').allTextContents()).includes('Bring Kestrane to the front'));

    // A key bind recorded as the user presses the keys, saved with the account, and working: Ctrl+K switches
    // the voice changer off, which the voice list shows as "No voice".
    const row = (words) => page.locator('#keybind-list li', { hasText: words });
    await page.getByRole('button', { name: 'Record keys for Voice changer off' }).click();
    await eventually(async () => (await row('Voice changer off').locator('kbd').textContent()) === 'Press the keys…',
        'recording', 30000);
    // The listener starts as the recording does: keys pressed before it runs are not heard, so the user
    // presses them again.
    const pressCtrlK = () => rig.xdotool('keydown', 'ctrl', 'keydown', 'k', 'keyup', 'k', 'keyup', 'ctrl');
    await eventually(async () => {
        pressCtrlK();
        await new Promise((resolve) => setTimeout(resolve, 500));
        return (await row('Voice changer off').locator('kbd').textContent()) === 'Ctrl + K';
    }, 'the recorded keys listed', 30000).catch(async (error) => {
        throw new Error(`${error.message}: "${await row('Voice changer off').locator('kbd').textContent()}"${diagnostics()}`);
    });
    assert.match(rig.standIn.output(), /^request PUT \/v1\/solvane\/settings\/users\/local-user\/key-binds\/$/m);
    pressCtrlK();
    await eventually(async () => (await page.locator('[data-voice-id=""]').getAttribute('aria-pressed')) === 'true',
        'the keys switched the voice changer off', 30000).catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
    await page.getByRole('button', { name: 'Remove the keys of Voice changer off' }).click();
    await eventually(async () => (await row('Voice changer off').locator('kbd').textContent()) === 'No keys',
        'the bind removed', 30000);

    // The microphone check, in plain words.
    await page.getByRole('button', { name: 'Check the microphone' }).click();
    await shows('#microphone-hint', 'Kestrane can record from the microphone.', 'the microphone check answered');

    // Without windows no file dialog can be shown: an import answers at once that no file was chosen, and
    // the log says why, instead of waiting on a dialog nobody sees.
    await page.getByRole('button', { name: 'Import a sound…' }).click();
    await shows('#import-hint', 'No file was chosen: nothing was imported.', 'the import answered without a dialog');
    await logged('the dialog "Add Sound" cannot be shown: no file is chosen', 'why, in the log');

    // The virtual microphone becomes the system's default microphone (the original comes back at exit).
    assert.equal(rig.defaultSource(), 'microphone');
    await page.getByRole('button', { name: 'Make Kestrane the default microphone' }).click();
    await eventually(() => rig.defaultSource() === kVirtualMicrophone, 'the virtual microphone is the default', 30000)
        .catch((error) => { throw new Error(`${error.message}: ${rig.defaultSource()}${diagnostics()}`); });
    await shows('#default-microphone-hint', /^Kestrane's virtual microphone is now the system's default microphone/,
        'the change told');

    // The sound settings: the desktop's own program is started.
    await page.getByRole('button', { name: 'Open the sound settings' }).click();
    await eventually(() => fs.existsSync(soundSettingsMarker), 'the sound settings program started', 30000);
    await shows('#sound-settings-hint', 'The sound settings opened in their own window.', 'the opening told');

    // Discord is not running here: told in words, the details in the desktop's log.
    await page.getByRole('button', { name: 'Register the microphone with Discord' }).click();
    await shows('#discord-hint', 'Discord did not answer: start the Discord app, then try again.', 'no Discord told', 60000);
    await logged('the front end is told that "SetDiscordCertifiedDevice" failed', 'the details logged');

    // "Sign in" leads to the configured account service's sign-in page (the stand-in's), not a built-in site.
    await page.locator('[data-voice-id=""]').click();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await shows('#login-state', 'Not signed in', 'signed out');
    // Signed out, a voice the content agent has cached goes on working.
    await page.locator(`[data-voice-id="${kRobot}"]`).click();
    await eventually(async () => (await page.locator(`[data-voice-id="${kRobot}"]`).getAttribute('aria-pressed')) === 'true',
        'the cached voice chosen while signed out', 60000).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await page.locator('#errors').allTextContents())}${diagnostics()}`);
    });
    assert.equal(await page.locator('#errors .error').count(), 0, 'no failure shown');
    await page.getByRole('button', { name: 'Sign in' }).click();
    // Without windows the address the program opens is written to its log.
    const signInPage = new RegExp(`'(${rig.env.KESTRANE_ACCOUNT_BASE_URL.replace(/[.?]/g, '\\$&')}/[^'#]*#/\\?action=solvane)'`);
    const opened = () => `${rig.desktop.output()}${rig.desktopLog()}`.match(signInPage)?.[1] ?? '';
    await eventually(() => opened() !== '', 'the sign-in page opened', 30000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });

    // The stand-in's sign-in page (served by the configured account service), at the address the program
    // opened, finds the program's port, reaches the login channel and signs the user in; the page follows.
    const account = await browser.newContext({ ignoreHTTPSErrors: true });
    const accountPage = await account.newPage();
    await accountPage.goto(opened());
    await accountPage.getByRole('button', { name: 'Sign in to Kestrane as local-user' }).click();
    await eventually(async () => (await accountPage.locator('body').getAttribute('data-reported')) === 'true',
        'the sign-in page reached the login channel', 30000).catch(async (error) => {
        throw new Error(`${error.message}: "${await accountPage.locator('#state').textContent()}"${diagnostics()}`);
    });
    await shows('#login-state', `Signed in as ${kUser}`, 'the sign-in followed', 60000);
    await account.close();

    // A page of any other origin is refused by the login channel.
    const refused = await page.evaluate((port) => new Promise((resolve) => {
        const socket = new WebSocket(`ws://127.0.0.1:${port}/nlws`);
        socket.onmessage = () => resolve('greeted');
        socket.onclose = () => resolve('refused');
    }), controlPort);
    assert.equal(refused, 'refused');

    // A page of an origin the settings list (with commas) is greeted there, and the log names the origins in
    // effect.
    const shopPage = await browser.newPage();
    await shopPage.goto(`${shop.origin}/`);
    const greeted = await shopPage.evaluate((port) => new Promise((resolve) => {
        const socket = new WebSocket(`ws://127.0.0.1:${port}/nlws`);
        socket.onmessage = () => { resolve('greeted'); socket.close(); };
        socket.onclose = () => resolve('refused');
    }), controlPort);
    assert.equal(greeted, 'greeted', diagnostics());
    await shopPage.close();
    await logged(`come from: ${new URL(rig.env.KESTRANE_ACCOUNT_BASE_URL).origin}, ${shop.origin}, https://pay.example.org`,
        'the origins in effect logged');

    // A failure is told in words, closes with its button, and its details are in the log.
    await rig.standIn.stop();
    await page.locator(`[data-voice-id="${kRadio}"]`).click();
    await shows('#errors .error p', /^Choosing the voice "radio" did not work\. \S/, 'the failure told', 120000);
    await logged('the front end is told that "selectVoice" failed', 'the details logged');
    await page.getByRole('button', { name: 'Close this message' }).click();
    await eventually(async () => (await page.locator('#errors .error').count()) === 0, 'the message closed');

    // At exit the user's own default microphone comes back.
    await rig.desktop.stop(30000);
    assert.equal(rig.defaultSource(), 'microphone');
});
