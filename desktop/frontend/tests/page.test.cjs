// The page in a real browser against a stand-in bridge: what it shows from the agents' messages, what
// each control sends, how it reports failures, and that it finds its way back after the bridge restarts.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { test, before, after, beforeEach, afterEach } = require('node:test');
const { serveFrontend, launchBrowser, eventually } = require('./browser-support.cjs');
const { StandInBridge } = require('./stand-in-bridge.cjs');

const kHigher = '4e1cc1e9-66ac-5324-aeab-9a75bf5c42e1';
const kBeep = '5d172a4e-8eb9-5901-8944-6bdc465350c6';
const kDevices = [
    { id: 0, deviceName: 'USB microphone', uniqueDeviceId: 'usb_mic', type: 'input', active: true },
    { id: 1, deviceName: 'Monitor of Speakers', uniqueDeviceId: 'speakers.monitor', type: 'input', active: true },
    { id: 2, deviceName: 'Kestrane Virtual Microphone', uniqueDeviceId: 'kestrane_virtual_microphone_source', type: 'input', active: true },
    { id: 3, deviceName: 'Speakers', uniqueDeviceId: 'speakers', type: 'output', active: true },
    { id: 4, deviceName: 'Headset', uniqueDeviceId: 'headset', type: 'output', active: true },
    { id: 5, deviceName: 'Kestrane Virtual Microphone sink', uniqueDeviceId: 'kestrane_virtual_microphone', type: 'output', active: true },
];
const kLibrary = {
    collections: [
        { id: 'c1', name: 'Pack', voices: [{ id: 'v-studio', name: 'Studio <b>voice</b>' }], sounds: [{ id: 's-clap', name: 'Clap' }] },
        { id: 'c2', name: 'Favorites', voices: [{ id: kHigher, name: 'higher again' }], sounds: [] },
    ],
};
const kParameters = [
    { name: 'Shift', value: 0.4, default: 0.4, minValue: 0, maxValue: 0.5 },
    { name: 'Mode', value: 1, default: 0, minValue: 0, maxValue: 2, listOfKeys: ['soft', 'hard', 'wild'] },
];

let site;
let browser;
let bridge;
let page;

before(async () => {
    site = await serveFrontend();
    browser = await launchBrowser();
});
after(async () => {
    await browser.close();
    await site.close();
});
beforeEach(async () => {
    bridge = new StandInBridge();
    await bridge.start();
    page = await browser.newPage({ viewport: { width: 725, height: 816 } });
});
afterEach(async () => {
    await page.close();
    await bridge.stop();
});

async function openPage() {
    await page.goto(`${site.origin}/index.html?t=1&boot=true&os=Linux#/h/${bridge.port}/${kKey}`);
    await eventually(() => bridge.busMessages('GetVolumeGain').length === 4, 'the page asked for the four gains');
}

// The page's first requests answered as the agents would.
async function openWithAgents() {
    await openPage();
    bridge.reply('GetAllResources', { object: kLibrary });
    bridge.reply('getAudioDevices', { object: { devices: kDevices } });
    bridge.reply('getVoiceParameters', { object: { id: kHigher, voice: kHigher, parameters: kParameters } });
    for (const request of bridge.busMessages('GetVolumeGain')) {
        bridge.sendBus({ type: 'GetVolumeGain', id: request.id, object: { value: request.object.type === 'streaming' ? 0.5 : 1 } });
    }
    await page.locator('#voice-parameters input').waitFor();
}

const texts = (selector) => page.locator(selector).allTextContents();

test('the page asks for every list when it connects', async () => {
    await openPage();
    for (const type of ['GetAllResources', 'getAudioDevices', 'getVoiceParameters']) {
        assert.equal(bridge.busMessages(type).length, 1, type);
    }
    assert.deepEqual(bridge.busMessages('GetVolumeGain').map((message) => message.object.type).sort(),
        ['input', 'monitor', 'streaming', 'voiceChanger']);
    const ids = bridge.received.map((message) => message.data.id);
    assert.equal(new Set(ids).size, ids.length, 'every request has an id of its own');
    for (const id of ids) {
        assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/, 'the agents take only UUIDs');
    }
});

test('the lists show the examples, the library once per id, the devices a user may pick and the values', async () => {
    await openWithAgents();
    const voices = await texts('#voice-list button');
    assert.deepEqual(voices, ['No voice', 'caveExample', 'deeperExample', 'giantExample', 'higherExample',
        'radioExample', 'robotExample', 'Studio <b>voice</b>Library']);
    assert.equal(await page.locator(`[data-voice-id="${kHigher}"]`).getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('#voice-list button', { hasText: 'No voice' }).getAttribute('aria-pressed'), 'false');
    assert.deepEqual(await texts('#sound-list .name'), ['Beep', 'Chirp', 'Noise burst', 'Clap']);
    assert.deepEqual(await texts('#input-device option'), ['USB microphone']);
    assert.deepEqual(await texts('#output-device option'), ['Speakers', 'Headset']);
    assert.deepEqual(await texts('#voice-parameters label > span'), ['Shift', 'Mode']);
    assert.equal(await page.locator('#voice-parameters input').inputValue(), '0.4');
    assert.equal(await page.locator('#voice-parameters select').inputValue(), '1');
    assert.equal(await page.locator('#gain-streaming').inputValue(), '0.5');
    assert.equal(await page.locator('#hear-myself').isChecked(), true);
});

test('without a voice the agent refuses the parameters, and the page shows "No voice" instead of an error', async () => {
    await openPage();
    bridge.reply('getVoiceParameters', { error: { code: 3, description: 'Can\'t retrive the current selected voice' } });
    await eventually(async () => (await page.locator('#voice-list button', { hasText: 'No voice' })
        .getAttribute('aria-pressed')) === 'true', '"No voice" shown as the selection');
    assert.equal(await page.locator('#errors').textContent(), '');
    assert.equal(await page.locator('#parameters-empty').isVisible(), true);
});

test('events from the agents change the selection and the play state', async () => {
    await openWithAgents();
    const studio = page.locator('[data-voice-id="v-studio"]');
    bridge.sendBus({ type: 'voiceSelected', object: { id: 'v-studio' } });
    await eventually(async () => (await studio.getAttribute('aria-pressed')) === 'true', 'the event selects the voice');
    await eventually(() => bridge.busMessages('getVoiceParameters').length === 2, 'the new voice\'s settings asked for');
    const beep = page.locator(`[data-sound-id="${kBeep}"]`);
    for (const [reportedId, state, shown] of [[kBeep, 2, 'playing'], [kBeep, 5, 'stopped'],
        [`${kBeep}__overlapped__2`, 2, 'playing'], [kBeep, 6, 'stopped']]) {
        bridge.sendBus({ type: 'soundStateChanged', object: { id: reportedId, state } });
        await eventually(async () => (await beep.getAttribute('data-state')) === shown, `state ${state} of ${reportedId}`);
    }
});

const kClicks = [
    { what: 'a voice', act: () => page.locator(`[data-voice-id="${kHigher}"]`).click(),
        kind: 'BusMessage', type: 'selectVoice', object: { id: kHigher } },
    { what: 'play', act: () => page.getByRole('button', { name: 'Play Beep' }).click(),
        kind: 'BusMessage', type: 'playSound', object: { id: kBeep } },
    { what: 'stop', act: () => page.getByRole('button', { name: 'Stop Clap' }).click(),
        kind: 'BusMessage', type: 'updateSoundVolume', object: { id: 's-clap', volume: 0 } },
    { what: 'a gain', act: () => page.locator('#gain-streaming').fill('1.5'),
        kind: 'BusMessage', type: 'SetVolumeGain', object: { type: 'streaming', value: 1.5 } },
    { what: 'hear myself off', act: () => page.locator('#hear-myself').uncheck(),
        kind: 'BusMessage', type: 'SetVolumeGain', object: { type: 'monitor', value: 0 } },
    { what: 'a voice setting', act: () => page.locator('#voice-parameters input').fill('0.25'),
        kind: 'BusMessage', type: 'setVoiceParameter', object: { name: 'Shift', value: 0.25 } },
    { what: 'a voice setting from a list', act: () => page.locator('#voice-parameters select').selectOption('wild'),
        kind: 'BusMessage', type: 'setVoiceParameter', object: { name: 'Mode', value: 2 } },
    { what: 'an output device', act: () => page.locator('#output-device').selectOption('Headset'),
        kind: 'BusMessage', type: 'StartAudioStreaming', object: { inputDeviceId: 0, virtualDeviceId: 5, monitorDeviceId: 4 } },
    { what: 'sign in', act: () => page.getByRole('button', { name: 'Sign in' }).click(),
        kind: 'AppMessage', type: 'openLoginURL', object: {} },
];

test('each control sends its message over the bridge', async () => {
    await openWithAgents();
    for (const click of kClicks) {
        const before = bridge.received.length;
        await click.act();
        const sent = await eventually(() => bridge.received.slice(before).find((message) => message.data.type === click.type),
            `${click.what} sends ${click.type}`);
        assert.equal(sent.type, click.kind, click.what);
        assert.deepEqual(sent.data.object, click.object, click.what);
    }
});

test('hear myself back on restores the headphones gain it had', async () => {
    await openWithAgents();
    await page.locator('#gain-monitor').fill('0.7');
    await page.locator('#hear-myself').uncheck();
    await page.locator('#hear-myself').check();
    const sent = bridge.busMessages('SetVolumeGain').map((message) => message.object.value);
    assert.deepEqual(sent, [0.7, 0, 0.7]);
});

const kFailures = [
    { what: 'an error reply to our request',
        send: () => bridge.reply('selectVoice', { error: { code: 12, description: 'Can\'t load the voice=higher, error_code=-3' } }),
        shown: 'Selecting the voice "higher" failed: Can\'t load the voice=higher, error_code=-3 (code 12)' },
    { what: 'an error event of an agent',
        send: () => bridge.sendBus({ type: 'error', sourceType: 'CDSAgent', object: { description: 'The service is unreachable' } }),
        shown: 'CDSAgent reported an error: The service is unreachable' },
    { what: 'a stream that fails to start',
        send: () => bridge.sendBus({ type: 'AudioStreamChanged', object: { state: 'failed', stateReason: 'The virtual microphone is missing' } }),
        shown: 'The audio stream could not start: The virtual microphone is missing' },
    { what: 'text that is not JSON',
        send: () => bridge.sendRaw('{"bridgeData":'),
        shown: 'The page ignored a message that is not JSON' },
];

test('failures reach the error area as readable text, the newest first', async () => {
    await openWithAgents();
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'the voice was asked for');
    for (const failure of kFailures) {
        failure.send();
        await eventually(async () => ((await page.locator('#errors p').first().textContent()) || '').startsWith(failure.shown),
            failure.what);
    }
    assert.equal(await page.locator('#errors').getAttribute('role'), 'alert');
});

test('an error in a reply to someone else\'s request is not shown as the page\'s failure', async () => {
    await openWithAgents();
    bridge.sendBus({ type: 'selectVoice', id: 'not-ours', error: { code: 12, description: 'theirs' } });
    bridge.sendBus({ type: 'voiceSelected', object: { id: 'v-studio' } });
    await eventually(async () => (await page.locator('[data-voice-id="v-studio"]').getAttribute('aria-pressed')) === 'true',
        'the later event arrived');
    assert.equal(await page.locator('#errors').textContent(), '');
});

test('the page reconnects when the bridge comes back and asks for the lists again', async () => {
    await openWithAgents();
    await bridge.stop();
    await eventually(async () => (await page.locator('#connection-state').textContent()) === 'Reconnecting…', 'the page saw the loss');
    bridge.received = [];
    await bridge.start();
    await eventually(() => bridge.busMessages('GetAllResources').length === 1, 'the lists asked for again', 30000);
    assert.equal(await page.locator('#connection-state').textContent(), 'Connected');
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'a click works on the new connection');
});

test('an agent that joins the bus again is asked for its lists once it has gone quiet', async () => {
    await openWithAgents();
    for (let second = 0; second < 2; ++second) bridge.sendBus({ type: 'InitComplete', sourceType: 'AudioAgent' });
    await eventually(() => bridge.busMessages('getAudioDevices').length === 2, 'the devices asked for again');
    assert.equal(bridge.busMessages('GetAllResources').length, 2);
});

test('the whole page works from the keyboard, with the focus in sight', async () => {
    await openWithAgents();
    const focusTo = async (predicate, what) => {
        for (let step = 0; step < 40; ++step) {
            await page.keyboard.press('Tab');
            if (await page.evaluate(predicate)) return;
        }
        throw new Error(`Tab never reached ${what}`);
    };
    await focusTo(() => document.activeElement.textContent.startsWith('higher'), 'the voice "higher"');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, 'none', 'the focused voice shows its focus');
    await page.keyboard.press('Enter');
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'Enter selects the voice');
    await focusTo(() => document.activeElement.getAttribute('aria-label') === 'Play Beep', 'Play Beep');
    await page.keyboard.press('Space');
    await eventually(() => bridge.busMessages('playSound').length === 1, 'Space plays the sound');
    await focusTo(() => document.activeElement.id === 'gain-streaming', 'the streaming gain');
    await page.keyboard.press('ArrowRight');
    await eventually(() => bridge.busMessages('SetVolumeGain').length === 1, 'an arrow key moves the gain');
    assert.deepEqual(bridge.busMessages('SetVolumeGain')[0].object, { type: 'streaming', value: 0.55 });
});

test('the title bar\'s buttons sit on the places the window watches', async () => {
    await openPage();
    const width = 725;
    const boxes = await page.evaluate(() => [...document.querySelectorAll('#titlebar button')]
        .map((button) => { const box = button.getBoundingClientRect(); return [box.left, box.right, box.top, box.bottom]; }));
    const bar = await page.locator('#titlebar').boundingBox();
    assert.equal(bar.height, 36);
    // Options 20..44; minimise, maximise and close each 24 pixels wide from 82 pixels before the right edge.
    assert.deepEqual(boxes, [[20, 44, 6, 30], [width - 82, width - 58, 6, 30], [width - 58, width - 34, 6, 30],
        [width - 34, width - 10, 6, 30]]);
});

const kKey = '0123456789abcdef0123456789abcdef';
const kAddresses = [['#/h/8081', { port: 8081, key: '' }], ['#/h/1', { port: 1, key: '' }],
    ['#/h/65535', { port: 65535, key: '' }], ['#/h/65536', null], ['#/h/0', null], ['#/h/', null], ['#/x/8081', null],
    ['', null], ['#/h/80a', null], ['#/h/8081/home', { port: 8081, key: '' }],
    [`#/h/8081/${kKey}`, { port: 8081, key: kKey }], [`#/h/8081/${kKey}/home`, { port: 8081, key: kKey }],
    [`#/h/8081/${kKey.toUpperCase()}`, { port: 8081, key: '' }], [`#/h/8081/${kKey.slice(1)}`, { port: 8081, key: '' }]];

test('the bridge port and key come only from the fragment route "#/h/<port>/<key>"', async () => {
    await openPage();
    assert.deepEqual(bridge.paths, [`/${kKey}`]);
    const results = await page.evaluate(async (hashes) => {
        const { bridgeAddressFromHash } = await import('/js/bridge.js');
        return hashes.map((hash) => bridgeAddressFromHash(hash));
    }, kAddresses.map(([hash]) => hash));
    assert.deepEqual(results, kAddresses.map(([, address]) => address));
});

test('at twice the scale every main control stays inside the window', async () => {
    const shots = process.env.KESTRANE_SCREENSHOT_DIR;
    for (const [name, options] of [['scale-100', { viewport: { width: 725, height: 816 }, deviceScaleFactor: 1 }],
        ['scale-200', { viewport: { width: 725, height: 816 }, deviceScaleFactor: 2 }],
        // Text at twice the size in the same window: the window's room halves in CSS pixels.
        ['zoom-200', { viewport: { width: 362, height: 408 }, deviceScaleFactor: 2 }]]) {
        await page.close();
        page = await browser.newPage(options);
        bridge.received = [];
        await openWithAgents();
        const overflow = await page.evaluate(() => {
            const width = document.documentElement.clientWidth;
            const outside = [...document.querySelectorAll('.layout button, .layout select, .layout input, .statusbar button')]
                .filter((control) => { const box = control.getBoundingClientRect(); return box.left < 0 || box.right > width; })
                .map((control) => control.id || control.textContent);
            return { outside, scrolls: document.documentElement.scrollWidth > width };
        });
        assert.deepEqual(overflow, { outside: [], scrolls: false }, name);
        const image = await page.screenshot({ fullPage: true });
        assert.ok(image.length > 10000, `${name}: the screenshot shows the page`);
        if (shots) fs.writeFileSync(path.join(shots, `${name}.png`), image);
    }
});
