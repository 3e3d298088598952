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
// The library with the user's own collection: two sounds they imported, one with a picture.
const kOwnCollection = {
    id: 'c-own', name: 'My sounds', custom: true, voices: [],
    sounds: [
        { id: 's-mine', name: 'My whistle', description: 'whistled', custom: true, assets: [{ type: 'icon', name: 's-mine.webp', hash: 'h1' }] },
        { id: 's-door', name: 'Door', description: '', custom: true, assets: [] },
    ],
};
const kMyVoices = {
    id: '00000000-0000-4000-a000-000000000002', name: 'My Voices', custom: false, sounds: [],
    voices: [{ id: 'v-mine', name: 'My robot', custom: true, assets: [] }],
};
const kOwnLibrary = { collections: [...kLibrary.collections, kOwnCollection, kMyVoices] };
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
async function openWithAgents(library = kLibrary) {
    await openPage();
    bridge.reply('GetAllResources', { object: library });
    bridge.reply('getAudioDevices', { object: { devices: kDevices } });
    bridge.reply('getVoiceParameters', { object: { id: kHigher, voice: kHigher, parameters: kParameters } });
    for (const request of bridge.busMessages('GetVolumeGain')) {
        bridge.sendBus({ type: 'GetVolumeGain', id: request.id, object: { value: request.object.type === 'streaming' ? 0.5 : 1 } });
    }
    for (const [query, enabled] of kSwitchStates) bridge.reply(query, { object: { enabled } });
    await page.locator('#voice-parameters input').waitFor();
}

// The engine's switches as an agent tells them at start, by their query.
const kSwitchStates = [['isVoiceChangerEnabled', true], ['getHearMyself', true], ['areBackgroundSoundsEnabled', true],
    ['IsMuteMicEnabled', false]];

const texts = (selector) => page.locator(selector).allTextContents();

test('the page asks for every list when it connects', async () => {
    await openPage();
    for (const type of ['GetAllResources', 'getAudioDevices', 'getVoiceParameters']) {
        assert.equal(bridge.busMessages(type).length, 1, type);
    }
    assert.deepEqual(bridge.busMessages('GetAllResources')[0].object, { withIcons: true },
        'the content agent fetches the pictures it lacks into the cache folder');
    assert.equal(bridge.busMessages('getVoiceParameters')[0].object, null, 'the agent takes no object with the question');
    assert.deepEqual(bridge.busMessages('GetVolumeGain').map((message) => message.object.type).sort(),
        ['input', 'monitor', 'streaming', 'voiceChanger']);
    assert.equal(bridge.busMessages('getAccessToken').length, 1, 'who is signed in');
    for (const type of ['GetUserKeyBinds', 'GetOriginalDefaultMicrophone', 'SetKeybindEnabled']) {
        assert.equal(bridge.appMessages(type).length, 1, type);
    }
    const ids = bridge.received.filter((message) => message.type === 'BusMessage').map((message) => message.data.id);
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
    await eventually(async () => page.locator('#switch-hear-myself').isChecked(), 'hear myself shown on');
});

test('without a voice the agent refuses the parameters, and the page shows "No voice" instead of an error', async () => {
    await openPage();
    bridge.reply('getVoiceParameters', { error: { code: 3, description: 'Can\'t retrive the current selected voice' } });
    await eventually(async () => (await page.locator('#voice-list button', { hasText: 'No voice' })
        .getAttribute('aria-pressed')) === 'true', '"No voice" shown as the selection');
    assert.equal(await page.locator('#errors').textContent(), '');
    assert.equal(await page.locator('#parameters-empty').isVisible(), true);
    assert.equal(await page.locator('#parameters-empty').textContent(), 'No voice is chosen: choose one to see its settings.');
    bridge.reply('GetAllResources', { object: kLibrary });
    bridge.sendBus({ type: 'voiceSelected', object: { id: kHigher } });
    await eventually(() => bridge.busMessages('getVoiceParameters').length === 2, 'the chosen voice\'s settings asked for');
    bridge.reply('getVoiceParameters', { object: { id: kHigher, voice: kHigher, parameters: [] } });
    await eventually(async () => (await page.locator('#parameters-empty').textContent()) === 'The selected voice has no settings.',
        'a chosen voice without settings told as such');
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
    { what: 'hear myself off', act: () => page.locator('#switch-hear-myself').click(),
        kind: 'BusMessage', type: 'setHearMyself', object: { enabled: false } },
    { what: 'mute', act: () => page.locator('#switch-mute').click(),
        kind: 'BusMessage', type: 'EnableMuteMic', object: { enabled: true } },
    { what: 'a voice setting', act: () => page.locator('#voice-parameters input').fill('0.25'),
        kind: 'BusMessage', type: 'setVoiceParameter', object: { name: 'Shift', value: 0.25 } },
    { what: 'a voice setting from a list', act: () => page.locator('#voice-parameters select').selectOption('wild'),
        kind: 'BusMessage', type: 'setVoiceParameter', object: { name: 'Mode', value: 2 } },
    { what: 'an output device', act: () => page.locator('#output-device').selectOption('Headset'),
        kind: 'BusMessage', type: 'StartAudioStreaming', object: { inputDeviceId: 0, virtualDeviceId: 5, monitorDeviceId: 4 } },
    { what: 'sign in', act: () => page.getByRole('button', { name: 'Sign in' }).click(),
        kind: 'AppMessage', type: 'openLoginURL', object: {} },
    { what: 'no voice', act: () => page.getByRole('button', { name: 'No voice' }).click(),
        kind: 'BusMessage', type: 'enableVoiceChanger', object: { enabled: false } },
    { what: 'the default microphone', act: () => page.getByRole('button', { name: 'Make Kestrane the default microphone' }).click(),
        kind: 'AppMessage', type: 'SetDefaultMicrophone', object: {} },
    { what: 'the microphone check', act: () => page.getByRole('button', { name: 'Check the microphone' }).click(),
        kind: 'AppMessage', type: 'GetMicrophoneAuthStatus', object: {} },
    { what: 'the sound settings', act: () => page.getByRole('button', { name: 'Open the sound settings' }).click(),
        kind: 'AppMessage', type: 'OpenMicrophoneSettings', object: {} },
    { what: 'Discord', act: () => page.getByRole('button', { name: 'Register the microphone with Discord' }).click(),
        kind: 'AppMessage', type: 'SetDiscordCertifiedDevice', object: {} },
    { what: 'support', act: () => page.getByRole('button', { name: 'Get help (support page)' }).click(),
        kind: 'AppMessage', type: 'OpenSupportURL', object: {} },
    { what: 'the window size', act: () => page.locator('#window-size').selectOption('large'),
        kind: 'AppMessage', type: 'setMainWindowSize', object: { width: 1400, height: 900 } },
    { what: 'key binds off', act: () => page.locator('#keybinds-enabled').uncheck(),
        kind: 'AppMessage', type: 'SetKeybindEnabled', object: { enabled: false } },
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

test('the switches show the state the agent tells, whoever changed it, and a click waits for the agent', async () => {
    await openPage();
    const kBoxes = ['#switch-voice-changer', '#switch-hear-myself', '#switch-background-sounds', '#switch-mute'];
    for (const box of kBoxes) assert.equal(await page.locator(box).isDisabled(), true, `${box} unknown at first`);
    for (const [query] of kSwitchStates) {
        assert.equal(bridge.busMessages(query).length, 1, query);
        assert.equal(bridge.busMessages(query)[0].object, null, `${query} asks without an object`);
    }
    for (const [query, enabled] of kSwitchStates) bridge.reply(query, { object: { enabled } });
    const shown = async () => Promise.all(kBoxes.map((box) => page.locator(box).isChecked()));
    await eventually(async () => (await shown()).join() === 'true,true,true,false', 'the told states shown');

    // A key or a controller switched: the agent's events say so.
    bridge.sendBus({ type: 'MuteMicStateChanged', object: { enabled: true } });
    bridge.sendBus({ type: 'backgroundSoundsStateChanged', object: { enabled: false } });
    await eventually(async () => (await shown()).join() === 'true,true,false,true', 'the events shown');

    // A click asks; the box moves once the agent tells the new state.
    await page.locator('#switch-voice-changer').click();
    const asked = await eventually(() => bridge.busMessages('enableVoiceChanger')[0], 'the command sent');
    assert.deepEqual(asked.object, { enabled: false });
    assert.equal(await page.locator('#switch-voice-changer').isChecked(), true, 'still on until the agent tells');
    bridge.sendBus({ type: 'enableVoiceChanger', id: asked.id });
    bridge.sendBus({ type: 'voiceChangerStateChanged', object: { enabled: false } });
    await eventually(async () => !(await page.locator('#switch-voice-changer').isChecked()), 'shown off once told');
    await eventually(async () => (await page.locator('#voice-list button', { hasText: 'No voice' })
        .getAttribute('aria-pressed')) === 'true', 'the voice changer off is "No voice"');
});

const kTryAgain = 'Try again; if it keeps happening, contact support (the log holds the details).';
const kCheckNetwork = 'Kestrane could not reach its content service: check the internet connection, then try again.';
const kVoiceLeft = 'Until a voice loads, the call hears the voice it had before, or silence if it had none; choose "No voice" to be heard as you are.';
const kFailures = [
    { what: 'an error reply to our request',
        send: () => bridge.reply('selectVoice', { error: { code: 12, description: 'Can\'t load the voice=higher, error_code=-3' } }),
        shown: `Choosing the voice "higher" did not work. ${kVoiceLeft} ${kTryAgain}`, detail: 'error_code=-3' },
    { what: 'a failed download',
        send: () => bridge.reply('selectVoice', { error: { code: 26, description: '[54,Unable download asset 1f2e, http client error 7]' } }),
        shown: `Choosing the voice "higher" did not work. ${kVoiceLeft} ${kCheckNetwork}`, detail: 'http client error 7' },
    { what: 'an error event of an agent',
        send: () => bridge.sendBus({ type: 'error', sourceType: 'CDSAgent', object: { description: 'The service is unreachable' } }),
        shown: `The content agent ran into a problem. ${kCheckNetwork}`, detail: 'The service is unreachable' },
    { what: 'a stream that fails to start',
        send: () => bridge.sendBus({ type: 'AudioStreamChanged', object: { state: 'failed', stateReason: 'pa_stream_connect_record -15' } }),
        shown: 'The audio could not start. Check that the microphone and headphones chosen under "Audio" are connected, then choose them again.',
        detail: 'pa_stream_connect_record -15' },
    { what: 'an app action that fails',
        send: () => bridge.send('AppMessage', { type: 'openURL', error: { description: 'xdg-open exited 3' } }),
        shown: `Opening the page did not work. ${kTryAgain}`, detail: 'xdg-open exited 3' },
    { what: 'text that is not JSON',
        send: () => bridge.sendRaw('{"bridgeData":'),
        shown: 'Kestrane sent the page a message it could not read; the page goes on without it.', detail: 'not JSON' },
];

test('failures reach the error area as readable text, the newest first', async () => {
    await openWithAgents();
    const logged = [];
    page.on('console', (message) => logged.push(message.text()));
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'the voice was asked for');
    for (const failure of kFailures) {
        if (failure.what === 'a failed download') {
            await page.locator(`[data-voice-id="${kHigher}"]`).click();
            await eventually(() => bridge.busMessages('selectVoice').length === 2, 'the voice was asked for again');
        }
        failure.send();
        await eventually(async () => (await page.locator('#errors p').first().textContent()) === failure.shown, failure.what)
            .catch(async (error) => { throw new Error(`${error.message}: "${await page.locator('#errors p').first().textContent()}"`); });
        assert.ok(!(await page.locator('#errors').textContent()).includes(failure.detail), `${failure.what}: no internals shown`);
        await eventually(() => logged.some((line) => line.includes(failure.detail)), `${failure.what}: the details logged`);
    }
    assert.equal(await page.locator('#errors').getAttribute('role'), 'alert');
    // Four are kept, each closed by its own button, from the keyboard too.
    assert.equal(await page.locator('#errors .error').count(), 4);
    await page.locator('#errors .close').first().click();
    assert.equal(await page.locator('#errors .error').count(), 3);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Close this message');
    for (let left = 2; left >= 0; --left) {
        await page.keyboard.press('Enter');
        await eventually(async () => (await page.locator('#errors .error').count()) === left, `${left} messages left`);
    }
    assert.equal(await page.locator('#errors').isVisible(), false, 'an empty error area takes no room');
});

// What needs a sign-in says so, whether none is held or the held one was refused and not renewed, and its
// message offers the sign-in page.
test('a failure for want of a sign-in says so and offers "Sign in"', async () => {
    await openWithAgents();
    const kSignIn = 'Kestrane is not signed in, or its sign-in has ended: sign in, then try again.';
    const causes = [
        '[-100,RESTResourceDatasource [getCommonHeaders] Missing login credentials for request]',
        '[-89,The content service refused the access token and no renewed one came: the user must sign in again]',
    ];
    for (const [index, description] of causes.entries()) {
        await page.locator(`[data-voice-id="${kHigher}"]`).click();
        await eventually(() => bridge.busMessages('selectVoice').length === index + 1, 'the voice was asked for');
        bridge.reply('selectVoice', { error: { code: 22, description } });
        await eventually(async () => (await page.locator('#errors p').first().textContent()) ===
            `Choosing the voice "higher" did not work. ${kVoiceLeft} ${kSignIn}`, description)
            .catch(async (error) => { throw new Error(`${error.message}: "${await page.locator('#errors p').first().textContent()}"`); });
        const before = bridge.appMessages('openLoginURL').length;
        await page.locator('#errors .error').first().getByRole('button', { name: 'Sign in' }).click();
        await eventually(() => bridge.appMessages('openLoginURL').length === before + 1, 'the sign-in page asked for');
    }
    // Other failures offer no sign-in.
    bridge.sendBus({ type: 'error', sourceType: 'CDSAgent', object: { description: 'The service is unreachable' } });
    await eventually(async () => (await page.locator('#errors p').first().textContent()).startsWith('The content agent'), 'shown');
    assert.equal(await page.locator('#errors .error').first().getByRole('button', { name: 'Sign in' }).count(), 0);
});

// The agent keeps the call off the plain microphone when a chosen voice fails: the message says what the call
// hears now, and its "No voice" switches the voice changer off, as the list's does.
test('a voice that fails to load says what the call hears and offers "No voice"', async () => {
    await openWithAgents();
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'the voice was asked for');
    bridge.reply('selectVoice', { error: { code: 12, description: 'Can\'t load the voice=higher, error_code=-3' } });
    const message = page.locator('#errors .error').first();
    await eventually(async () => (await message.locator('p').textContent()).includes(kVoiceLeft), 'the failure shown');
    assert.equal(await message.getByRole('button', { name: 'Sign in' }).count(), 0);
    await message.getByRole('button', { name: 'No voice' }).click();
    await eventually(() => bridge.busMessages('enableVoiceChanger').length === 1, 'the switch sent');
    assert.deepEqual(bridge.busMessages('enableVoiceChanger')[0].object, { enabled: false });
    // Other failures offer no "No voice".
    bridge.sendBus({ type: 'error', sourceType: 'CDSAgent', object: { description: 'The service is unreachable' } });
    await eventually(async () => (await page.locator('#errors p').first().textContent()).startsWith('The content agent'), 'shown');
    assert.equal(await page.locator('#errors .error').first().getByRole('button', { name: 'No voice' }).count(), 0);
});

test('"No voice" switches the voice changer off, and a voice chosen then switches it on again', async () => {
    await openWithAgents();
    const none = page.getByRole('button', { name: 'No voice' });
    const higher = page.locator(`[data-voice-id="${kHigher}"]`);
    bridge.reply('isVoiceChangerEnabled', { object: { enabled: true } });
    await eventually(async () => (await higher.getAttribute('aria-pressed')) === 'true', 'the voice shown while the changer is on');
    await none.click();
    await eventually(() => bridge.busMessages('enableVoiceChanger').length === 1, 'the switch sent');
    assert.deepEqual(bridge.busMessages('enableVoiceChanger')[0].object, { enabled: false });
    bridge.reply('enableVoiceChanger', { object: {} });
    await eventually(async () => (await none.getAttribute('aria-pressed')) === 'true', '"No voice" shown once the agent agreed');
    assert.equal(await higher.getAttribute('aria-pressed'), 'false');
    // Switched on elsewhere (a controller, a key): the page follows.
    bridge.sendBus({ type: 'voiceChangerStateChanged', object: { enabled: true } });
    await eventually(async () => (await higher.getAttribute('aria-pressed')) === 'true', 'the event followed');
    bridge.sendBus({ type: 'voiceChangerStateChanged', object: { enabled: false } });
    await eventually(async () => (await none.getAttribute('aria-pressed')) === 'true', 'off again');
    await higher.click();
    await eventually(() => bridge.busMessages('selectVoice').length === 1, 'the voice asked for');
    const order = bridge.received.filter((message) => ['enableVoiceChanger', 'selectVoice'].includes(message.data.type))
        .map((message) => [message.data.type, message.data.object]);
    assert.deepEqual(order.slice(-2), [['enableVoiceChanger', { enabled: true }], ['selectVoice', { id: kHigher }]]);
});

test('the status bar shows who is signed in from the start and follows sign-in and sign-out', async () => {
    await openPage();
    const state = page.locator('#login-state');
    assert.equal(await state.textContent(), 'Not signed in');
    bridge.reply('getAccessToken', { object: { userId: 'user-7', authorization: 'Bearer x' } });
    await eventually(async () => (await state.textContent()) === 'Signed in as user-7', 'the answer shown');
    assert.equal(await page.getByRole('button', { name: 'Sign in' }).isVisible(), false);
    bridge.sendBus({ type: 'doLogout', object: { logoutSuccess: true, userId: '' } });
    await eventually(async () => (await state.textContent()) === 'Not signed in', 'signed out elsewhere');
    bridge.sendBus({ type: 'doLogin', object: { userId: 'user-8', email: 'eight@example.org', loginSuccess: true } });
    await eventually(async () => (await state.textContent()) === 'Signed in as eight@example.org', 'a sign-in shown');
    bridge.sendBus({ type: 'getAccessToken', object: { userId: 'user-8', authorization: 'Bearer y' } });
    await page.getByRole('button', { name: 'Sign out' }).click();
    await eventually(() => bridge.busMessages('doLogout').length === 1, 'sign-out sent');
    assert.equal(await state.textContent(), 'Signed in as eight@example.org', 'the address kept until the service answers');
    bridge.sendBus({ type: 'doLogin', object: { userId: '', email: '', loginSuccess: false } });
    await eventually(async () => (await state.textContent()) === 'Not signed in', 'a failed sign-in is no user');
});

const kShift = 0x02000000;
const kCtrl = 0x04000000;
const kBinds = [
    { keys: [0x4b, kCtrl], action: { interaction: 'OnPress', command: 'toggleVoiceChanger', data: { actionType: 'async' } } },
    { keys: [], action: { interaction: 'OnPress', command: 'setHearMyself', data: { enabled: true } } },
    { keys: [kShift, 0x01000031], action: { interaction: 'OnPress', command: 'playSound', data: { id: kBeep } } },
];

test('the key-bind section lists the binds, records new keys and removes a bind', async () => {
    await openWithAgents();
    bridge.send('AppMessage', { type: 'GetUserKeyBinds', object: { keyBinds: kBinds } });
    await eventually(async () => (await page.locator('#keybind-list li').count()) === 3, 'the binds listed');
    assert.deepEqual(await texts('#keybind-list .name'), ['Switch the voice changer on or off', 'Hear myself on', 'Play "Beep"']);
    assert.deepEqual(await texts('#keybind-list kbd'), ['Ctrl + K', 'No keys', 'Shift + F2']);
    await page.getByRole('button', { name: 'Record keys for Hear myself on' }).click();
    const start = await eventually(() => bridge.appMessages('KeybindStartEditing')[0], 'recording asked for');
    assert.deepEqual(start.object, { action: kBinds[1].action });
    await eventually(async () => (await page.locator('[data-recording="true"] kbd').textContent()) === 'Press the keys…', 'waiting for keys');
    bridge.send('AppMessage', { type: 'KeybindKeysUpdated', object: { keys: [kCtrl, 0x4d], action: kBinds[1].action } });
    await eventually(async () => (await page.locator('[data-recording="true"] kbd').textContent()) === 'Ctrl + M', 'the keys heard shown');
    await page.getByRole('button', { name: 'Stop recording keys for Hear myself on' }).click();
    await eventually(() => bridge.appMessages('KeybindStopEditing').length === 1, 'recording stopped');
    const asked = bridge.appMessages('GetUserKeyBinds').length;
    bridge.send('AppMessage', { type: 'KeybindStopEditing', object: {} });
    await eventually(() => bridge.appMessages('GetUserKeyBinds').length === asked + 1, 'the list asked for again');
    await page.getByRole('button', { name: 'Remove the keys of Switch the voice changer on or off' }).click();
    const removed = await eventually(() => bridge.appMessages('RemoveUserKeyBind')[0], 'removal sent');
    assert.deepEqual(removed.object, { action: kBinds[0].action });
    bridge.send('AppMessage', { type: 'SaveUserKeyBind', object: { keys: [], action: kBinds[1].action }, error: { description: 'Key bind not saved' } });
    await eventually(async () => (await page.locator('#errors p').first().textContent()).startsWith('Saving the new keys did not work.'),
        'a refused save told in words');
    bridge.send('AppMessage', { type: 'GetAccessibilityAuthStatus', object: { enabled: false } });
    await eventually(() => page.locator('#keybinds-hint').isVisible(), 'a desktop the keyboard cannot be heard on is told');
});

test('every key shows under its usual name, and a recording the service refused says why', async () => {
    await openWithAgents();
    const bind = (keys, id) => ({ keys, action: { interaction: 'OnPress', command: 'selectVoice', data: { id } } });
    const shown = [
        [[0x20000031], 'Keypad 1'], [[0x200000D7], 'Keypad *'], [[0x01000030], 'F1'], [[0x0100003b], 'F12'],
        [[0x01000038, kCtrl], 'Ctrl + F9'], [[kShift, 0x01000034], 'Shift + F5'], [[0x01000005], 'Keypad Enter'],
        [[0x2000002D], '-'], [[0x2000002B], '='], [[0x2B], 'Keypad +'], [[0x2D], 'Keypad -'], [[0x2E], 'Keypad .'],
        [[0x2F], 'Keypad /'], [[0x01000080], 'Play'], [[0x01000072], 'Volume Up'],
        [[0x01000055], 'Menu'], [[0x01001252], '^ (dead key)'],
    ];
    bridge.send('AppMessage', { type: 'GetUserKeyBinds', object: { keyBinds: shown.map(([keys], index) => bind(keys, `v${index}`)) } });
    await eventually(async () => (await page.locator('#keybind-list li').count()) === shown.length, 'the binds listed');
    assert.deepEqual(await texts('#keybind-list kbd'), shown.map(([, words]) => words));
    const refusal = 'One of the keys pressed has no name Kestrane knows, so nothing was saved: choose other keys for this action.';
    bridge.send('AppMessage', { type: 'KeybindStopEditing', object: {}, error: { description: refusal } });
    await eventually(async () => (await page.locator('#errors p').first().textContent()) === refusal, 'the reason shown as it is');
    assert.equal(await page.locator('#errors p').count(), 1, 'and no second, generic message');
});

const kSystemReplies = [
    { reply: { type: 'GetOriginalDefaultMicrophone', object: { devices: { deviceName: 'USB microphone', type: 'input' } } },
        hint: '#default-microphone-hint', shown: 'Your default microphone is "USB microphone".' },
    { reply: { type: 'SetDefaultMicrophone', object: {} }, hint: '#default-microphone-hint',
        shown: 'Kestrane\'s virtual microphone is now the system\'s default microphone; "USB microphone" is the default again when Kestrane closes.' },
    { reply: { type: 'GetMicrophoneAuthStatus', object: { type: 'AuthorizationOk' } }, hint: '#microphone-hint',
        shown: 'Kestrane can record from the microphone.' },
    { reply: { type: 'GetMicrophoneAuthStatus', object: { type: 'AuthorizationDenied' } }, hint: '#microphone-hint',
        shown: 'Kestrane cannot open a microphone: the sound server has none, or is not running. Connect a microphone or start the sound server, then check again.' },
    { reply: { type: 'GetMicrophoneAuthStatus', object: { type: '' } }, hint: '#microphone-hint',
        shown: 'Kestrane could not tell whether it can record from the microphone.' },
    { reply: { type: 'OpenMicrophoneSettings', error: { code: 1, description: 'none' } }, hint: '#sound-settings-hint',
        shown: 'No sound settings program is installed (for example pavucontrol); install one to change the devices there.' },
    { reply: { type: 'OpenMicrophoneSettings', object: {} }, hint: '#sound-settings-hint', shown: 'The sound settings opened in their own window.' },
    { reply: { type: 'SetDiscordCertifiedDevice', error: { description: 'Unable to contact Discord' } }, hint: '#discord-hint',
        shown: 'Discord did not answer: start the Discord app, then try again.' },
];

const importHint = () => page.locator('#import-hint').textContent();
async function hintBecomes(text) {
    await eventually(async () => (await importHint()) === text, `the import's hint says "${text}"`)
        .catch(async (error) => { throw new Error(`${error.message}: "${await importHint()}"`); });
}
const lastApp = (type) => bridge.appMessages(type).at(-1)?.object;
// The page's messages reach the bridge over a WebSocket of their own, so what the page shows, or the end of a
// click, can come first: the newest message of the type once the action has sent one more.
async function appSentBy(type, action) {
    const before = bridge.appMessages(type).length;
    await action();
    return eventually(() => bridge.appMessages(type).length > before && lastApp(type), `"${type}" sent`);
}
const cdsReply = (type, body) => bridge.sendBus({ type, sourceType: 'CDSAgent', id: 'e0c7a1d2-0000-4000-8000-0000000000aa', ...body });

test('the user\'s own sounds are imported, renamed with a picture, saved or cancelled and deleted with the messages the desktop and the agent take', async () => {
    await openWithAgents(kOwnLibrary);
    assert.deepEqual(await texts('#sound-list .name'), ['Beep', 'Chirp', 'Noise burst', 'Clap', 'My whistle', 'Door']);
    assert.equal(await page.getByRole('button', { name: 'Edit Clap' }).count(), 0, 'only the user\'s own sounds are edited');
    assert.equal(await page.locator('[data-sound-id="s-mine"] img.picture').getAttribute('src'), 'customvoiceimage://s-mine/?h1',
        'the picture is asked for where the window serves the cache folder\'s pictures');
    // A listing that comes while the user is in the soundboard or the voices leaves the focus where it was.
    for (const name of ['Delete Door', 'Picture for My robot']) {
        await page.getByRole('button', { name }).focus();
        await page.evaluate(() => { window.shownEntries = [...document.querySelectorAll('#sound-list li, #voice-list li')]; });
        bridge.sendBus({ type: 'GetAllResources', sourceType: 'CDSAgent', id: 'e0c7a1d2-0000-4000-8000-0000000000bb', object: kOwnLibrary });
        await eventually(() => page.evaluate(() => window.shownEntries.every((entry) => !entry.isConnected)), 'the lists drawn anew');
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), name);
    }

    assert.deepEqual(await appSentBy('addNewUserSound', () => page.getByRole('button', { name: 'Import a sound…' }).click()),
        { collectionId: 'c-own' });
    await hintBecomes('Choose a sound file in the dialog that opened…');
    bridge.send('AppMessage', { type: 'addNewUserSound', object: { processing: true } });
    await hintBecomes('Converting the sound…');
    const listings = bridge.busMessages('GetAllResources').length;
    cdsReply('NewFileImported', { object: { id: 's-new', name: 'Clap 2' } });
    await hintBecomes('"Clap 2" was added; uploading it…');
    await eventually(() => bridge.busMessages('GetAllResources').length > listings, 'the lists asked for again');
    cdsReply('UploadCustomSound', { object: { id: 's-new', name: 'Clap 2' } });
    await hintBecomes('"Clap 2" is in the soundboard.');

    // An edit: a new name and a picture, saved.
    await page.getByRole('button', { name: 'Edit My whistle' }).click();
    const item = page.locator('[data-sound-id="s-mine"]');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.action), 'name', 'the name field has the focus');
    assert.equal(await item.getByLabel('Name').inputValue(), 'My whistle');
    await item.getByLabel('Name').fill('Whistle');
    await item.getByRole('button', { name: 'Picture…' }).click();
    await eventually(() => bridge.appMessages('AddCustomSoundImage').length === 1, 'the picture asked for');
    bridge.send('AppMessage', { type: 'AddCustomSoundImage', object: { tempImageId: 'tmp_0d1e' } });
    await eventually(async () => (await item.locator('.hint').textContent()) === 'Picture chosen: Save keeps it.', 'the picture taken');
    assert.deepEqual(await appSentBy('UpdateCustomSound', () => item.getByRole('button', { name: 'Save' }).click()),
        { code: '', id: 's-mine', name: 'Whistle', description: 'whistled', tempImageId: 'tmp_0d1e' });
    cdsReply('UpdateCustomSound', { object: { id: 's-mine', name: 'Whistle' } });
    await hintBecomes('"Whistle" was saved.');
    assert.equal(await item.getByLabel('Name').count(), 0, 'the edit is over');

    // An edit cancelled by the keyboard's Escape, and an empty name refused before anything is sent.
    await page.getByRole('button', { name: 'Edit My whistle' }).click();
    await item.getByLabel('Name').fill('  ');
    await item.getByLabel('Name').press('Enter');
    await eventually(async () => (await item.locator('.hint').textContent()) === 'A sound needs a name.', 'the empty name refused');
    const updates = bridge.appMessages('UpdateCustomSound').length;
    assert.deepEqual(await appSentBy('UpdateCustomSound', () => item.getByLabel('Name').press('Escape')), { code: 'cancelledByUser' });
    assert.equal(bridge.appMessages('UpdateCustomSound').length, updates + 1);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Edit My whistle');

    // A deletion waits for the yes; the desktop then clears the sound's files, which may have none left.
    await page.getByRole('button', { name: 'Delete Door' }).click();
    await page.locator('[data-sound-id="s-door"]').getByRole('button', { name: 'Keep' }).click();
    assert.equal(bridge.busMessages('removeResourceFromCollection').length, 0);
    await page.getByRole('button', { name: 'Delete Door' }).click();
    await page.locator('[data-sound-id="s-door"]').getByRole('button', { name: 'Delete', exact: true }).click();
    const removal = await eventually(() => bridge.busMessages('removeResourceFromCollection')[0], 'the removal sent');
    assert.deepEqual(removal.object, { resourceId: 's-door', collectionId: 'c-own' });
    const cleared = await appSentBy('DeleteCustomSound', async () => {
        bridge.sendBus({ type: 'removeResourceFromCollection', sourceType: 'CDSAgent', id: removal.id, object: { resourceId: 's-door' } });
        await hintBecomes('"Door" was deleted.');
    });
    assert.deepEqual(cleared, { id: 's-door' });
    bridge.send('AppMessage', { type: 'DeleteCustomSound', error: { description: 'Error while deleting custom sound: could not find sound with id: \'s-door\'' } });
    // Messages are taken in order: once the next one shows, the answer before it was taken.
    bridge.send('AppMessage', { type: 'addNewUserSound', object: { processing: false } });
    await hintBecomes('No file was chosen: nothing was imported.');
    assert.equal(await page.locator('#errors').textContent(), '', 'no local file left is no failure');
});

test('a voice of the user\'s own gets the picture chosen for it, and a failure is told in words', async () => {
    await openWithAgents(kOwnLibrary);
    assert.equal(await page.getByRole('button', { name: 'Picture for higher' }).count(), 0, 'only the user\'s own voices');
    const entry = page.locator('[data-voice-entry="v-mine"]');
    assert.equal(await entry.locator('.source').textContent(), 'Yours');
    await page.getByRole('button', { name: 'Picture for My robot' }).click();
    await eventually(() => bridge.appMessages('AddCustomVoiceImage').length === 1, 'the picture asked for');
    bridge.send('AppMessage', { type: 'AddCustomVoiceImage', object: { icon: 'tmp_voice_icon_4f2a.webp' } });
    const update = await eventually(() => bridge.busMessages('UpdateCustomVoice')[0], 'the picture handed to the agent');
    assert.deepEqual(update.object, { resourceId: 'v-mine', icon: 'tmp_voice_icon_4f2a.webp' });
    const listings = bridge.busMessages('GetAllResources').length;
    bridge.sendBus({ type: 'UpdateCustomVoice', sourceType: 'CDSAgent', id: update.id, object: { id: 'v-mine' } });
    await eventually(async () => (await entry.locator('.hint').textContent()) === 'The picture was saved.', 'the saving told');
    await eventually(() => bridge.busMessages('GetAllResources').length > listings, 'the lists asked for again');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.voicePicture), 'v-mine');

    await page.getByRole('button', { name: 'Picture for My robot' }).click();
    bridge.send('AppMessage', { type: 'AddCustomVoiceImage', object: {} });
    await eventually(async () => (await entry.locator('.hint').textContent()) === 'No picture was chosen.', 'a closed dialog told');
    await page.getByRole('button', { name: 'Picture for My robot' }).click();
    bridge.send('AppMessage', { type: 'AddCustomVoiceImage', error: { code: 6, description: 'Error while converting image file: not an image' } });
    await eventually(async () => (await texts('#errors p'))[0]?.startsWith('That file cannot be a voice\'s picture'), 'the refusal in words');
    assert.equal((await texts('#errors p')).length, 1, 'told once');
    await page.getByRole('button', { name: 'Picture for My robot' }).click();
    bridge.send('AppMessage', { type: 'AddCustomVoiceImage', object: { icon: 'tmp_voice_icon_5b3c.webp' } });
    const second = await eventually(() => bridge.busMessages('UpdateCustomVoice')[1], 'the second picture handed over');
    bridge.sendBus({ type: 'UpdateCustomVoice', sourceType: 'CDSAgent', id: second.id, error: { code: 45, description: 'Unable to update voice' } });
    await eventually(async () => /^Giving "My robot" its picture did not work\./.test((await texts('#errors p'))[0]), 'the failed save in words');
});

test('voices and sounds show the pictures the content agent keeps in the cache folder, by the names it gives their files', async () => {
    const icon = (id, name, hash) => ({ type: 'icon', id, name, hash });
    const library = { collections: [
        { id: 'c1', name: 'Pack', sounds: [],
            voices: [{ id: 'v-studio', name: 'Studio', assets: [{ type: 'xml', id: 'a-x', name: 'studio.xml' }, icon('a-studio', 'studio.webp', 'h1')] },
                { id: 'v-odd', name: 'Odd', assets: [icon('a-odd', '../odd.webp', 'h3')] }] },
        { ...kOwnCollection, sounds: [{ ...kOwnCollection.sounds[0], assets: [icon('a-whistle', 's-mine.webp', 'h1')] }] },
        { ...kMyVoices, voices: [{ ...kMyVoices.voices[0], assets: [icon('a-mine', 'v-mine.webp', 'h2')] }] },
    ] };
    await openWithAgents(library);
    const src = (selector) => page.locator(`${selector} img.picture`).getAttribute('src');
    assert.equal(await src('[data-voice-entry="v-studio"]'), 'customvoiceimage://studio/?h1');
    assert.equal(await src('[data-voice-entry="v-mine"]'), 'customvoiceimage://v-mine/?h2');
    assert.equal(await page.locator('[data-voice-entry="v-odd"] img').count(), 0, 'a name that leaves the folder is not asked for');

    // The agent fetched a picture into the folder: its file's name is the one the window serves.
    const available = (object) => bridge.sendBus({ type: 'AssetAvailable', sourceType: 'CDSAgent', id: 'e0c7a1d2-0000-4000-8000-0000000000cc', object });
    available({ id: 'a-mine', name: 'a-mine.webp', hash: 'h2', size: 900 });
    await eventually(async () => (await src('[data-voice-entry="v-mine"]')) === 'customvoiceimage://a-mine/?h2', 'the fetched picture shown');
    // Names the window does not serve, or that could leave its folder, are not used.
    for (const name of ['../a-studio.webp', 'sub/a-studio.webp', 'a..studio.webp', 'a-studio.png', 'A-Studio.webp', `${'a'.repeat(201)}.webp`, 'a-studio', 7]) {
        available({ id: 'a-studio', name, hash: 'h1' });
    }
    available({ id: 'a-unknown', name: 'a-unknown.webp', hash: 'h9' });
    available({ id: 'a-whistle', name: 'a-whistle.webp', hash: 'h1' });
    await eventually(async () => (await src('[data-sound-id="s-mine"]')) === 'customvoiceimage://a-whistle/?h1', 'a sound\'s fetched picture shown');
    assert.equal(await src('[data-voice-entry="v-studio"]'), 'customvoiceimage://studio/?h1', 'the refused names changed nothing');
});

// What went wrong with an import, as the desktop and the content agent tell it, and what the user reads.
const kImportFailures = [
    [{ type: 'addNewUserSound', error: { code: 'formatNotSupported', description: 'Error importing: [formatNotSupported]\n"/home/u/My \\"best\\" take.wav"' } },
        '"My "best" take.wav" was not imported: Kestrane cannot read it as sound (it takes WAV, FLAC, MP3 and Ogg files). Choose another file, then try again.'],
    [{ type: 'addNewUserSound', error: { code: 'audioFileTooLong', description: 'Error importing: [audioFileTooLong]\n"/tmp/long.flac"' } },
        '"long.flac" was not imported: the sound is longer than 8 minutes, the most a sound may last. Choose another file, then try again.'],
    [{ type: 'addNewUserSound', error: { code: 'audioFileEmpty', description: 'Error importing: [audioFileEmpty]\n"/tmp/empty.ogg"' } },
        '"empty.ogg" was not imported: the file holds no sound.'],
    [{ type: 'addNewUserSound', error: { code: '', description: 'Error importing: []\n' } },
        'The file was not imported: Kestrane could not convert it.'],
];

test('without a collection of the user\'s own the import says what to do and sends nothing', async () => {
    await openWithAgents();
    await page.getByRole('button', { name: 'Import a sound…' }).click();
    await eventually(async () => (await texts('#errors p'))[0]?.startsWith('There is no collection of your own to import sounds into yet. Sign in'),
        'the missing collection told');
    assert.equal(bridge.appMessages('addNewUserSound').length, 0);
});

test('an import that fails names the file and says why in words', async () => {
    await openWithAgents(kOwnLibrary);
    for (const [message, words] of kImportFailures) {
        bridge.send('AppMessage', message);
        await eventually(async () => (await texts('#errors p'))[0]?.startsWith(words), words)
            .catch(async (error) => { throw new Error(`${error.message}: "${(await texts('#errors p'))[0]}"`); });
    }
    cdsReply('NewFileImported', { error: { code: 57, description: 'Unable to add new sound' } });
    await eventually(async () => (await texts('#errors p'))[0] === 'Your account keeps as many sounds as it may: delete one, then import again.', 'the limit in words');
    cdsReply('NewFileImported', { error: { code: 42, description: 'Unable to add new sound' } });
    await eventually(async () => /^Adding the sound to your sounds did not work\. Try again/.test((await texts('#errors p'))[0]), 'another refusal in words');
    cdsReply('UploadCustomSound', { error: { code: 43, description: 's-new' } });
    await eventually(async () => /^Uploading the sound to your account did not work\./.test((await texts('#errors p'))[0]), 'a failed upload in words');
    // A picture that is no picture, during an edit.
    await page.getByRole('button', { name: 'Edit Door' }).click();
    bridge.send('AppMessage', { type: 'AddCustomSoundImage', error: { description: 'not an image' } });
    await eventually(async () => (await texts('#errors p'))[0]?.startsWith('That file cannot be a sound\'s picture'), 'the refused picture in words');
    assert.equal((await texts('#errors p')).filter((text) => /What you asked for/.test(text)).length, 0, 'no second, vaguer message');
});

test('the answers about this computer are told in plain words beside their buttons', async () => {
    await openWithAgents();
    for (const { reply, hint, shown } of kSystemReplies) {
        bridge.send('AppMessage', reply);
        await eventually(async () => (await page.locator(hint).textContent()) === shown, `${reply.type}: ${shown}`);
    }
    assert.equal(await page.locator('#errors').textContent(), '', 'answers told beside their buttons are no errors');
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

// Every piece of text and every control of the page, as boxes: none may cover another (a box holding
// another, a button and its label, is one piece).
function overlappingPieces() {
    const pieces = [...document.querySelectorAll('.layout h2, .layout button, .layout select, .layout input, .layout kbd, '
        + '.layout output, .layout .name, .layout .hint, .layout label > span, .layout .errors p, .statusbar span, .statusbar button')]
        .filter((piece) => piece.getClientRects().length > 0 && !piece.querySelector('button, select, input'));
    const boxes = pieces.map((piece) => piece.getBoundingClientRect());
    const name = (piece) => `${piece.tagName.toLowerCase()}#${piece.id || ''} "${piece.textContent.trim().slice(0, 30)}"`;
    const overlaps = [];
    for (let a = 0; a < pieces.length; ++a) {
        for (let b = a + 1; b < pieces.length; ++b) {
            if (pieces[a].contains(pieces[b]) || pieces[b].contains(pieces[a])) continue;
            const [x, y] = [boxes[a], boxes[b]];
            const overlapX = Math.min(x.right, y.right) - Math.max(x.left, y.left);
            const overlapY = Math.min(x.bottom, y.bottom) - Math.max(x.top, y.top);
            if (overlapX > 0.5 && overlapY > 0.5) overlaps.push(`${name(pieces[a])} / ${name(pieces[b])}`);
        }
    }
    const width = document.documentElement.clientWidth;
    const outside = pieces.filter((piece) => { const box = piece.getBoundingClientRect(); return box.left < 0 || box.right > width + 0.5; })
        .map(name);
    return { overlaps, outside, scrolls: document.documentElement.scrollWidth > width };
}

const kShots = [
    ['scale-100', { viewport: { width: 725, height: 816 }, deviceScaleFactor: 1 }],
    ['scale-200', { viewport: { width: 725, height: 816 }, deviceScaleFactor: 2 }],
    // Text at twice the size in the same window: the window's room halves in CSS pixels.
    ['zoom-200', { viewport: { width: 362, height: 408 }, deviceScaleFactor: 2 }],
];

// The page with every section filled: lists (the user's own sounds among them, one being edited and one
// waiting for the yes to its deletion when `editing`), key binds, answers and a message.
async function openFilled({ editing = true } = {}) {
    await openWithAgents(kOwnLibrary);
    if (editing) {
        await page.getByRole('button', { name: 'Edit My whistle' }).click();
        await page.getByRole('button', { name: 'Delete Door' }).click();
        bridge.send('AppMessage', { type: 'addNewUserSound', object: { processing: true } });
        // The keyboard's way on starts again at the top, as on a page just opened: a click on the title bar's text.
        await page.mouse.click(150, 18);
    }
    bridge.reply('getAccessToken', { object: { userId: 'user-7' } });
    bridge.send('AppMessage', { type: 'GetUserKeyBinds', object: { keyBinds: kBinds } });
    for (const { reply } of kSystemReplies.filter((entry) => entry.reply.object)) bridge.send('AppMessage', reply);
    bridge.sendBus({ type: 'error', sourceType: 'CDSAgent', object: { description: 'The service is unreachable' } });
    await page.locator('#keybind-list li').nth(2).waitFor();
    await page.locator('#errors .error').waitFor();
}

test('at 100 % and 200 % every section is shown, inside the window, with nothing covering anything', async () => {
    const shots = process.env.KESTRANE_SCREENSHOT_DIR;
    for (const [name, options] of kShots) {
        await page.close();
        page = await browser.newPage(options);
        bridge.received = [];
        await openFilled();
        const image = await page.screenshot();
        assert.ok(image.length > 10000, `${name}: the screenshot shows the page`);
        if (shots) fs.writeFileSync(path.join(shots, `${name}.png`), image);
        // Tall enough that nothing scrolls, so every section is laid out in view.
        await page.setViewportSize({ width: options.viewport.width, height: 6000 });
        for (const heading of ['Voices', 'Voice settings', 'Soundboard', 'Audio', 'Key binds', 'This computer']) {
            assert.ok(await page.getByRole('heading', { name: heading }).isVisible(), `${name}: ${heading} shown`);
        }
        assert.deepEqual(await page.evaluate(overlappingPieces), { overlaps: [], outside: [], scrolls: false }, name);
    }
});

test('Tab reaches every control of every section, in the order they are shown', async () => {
    await openFilled();
    const controls = await page.evaluate(() => [...document.querySelectorAll('.layout button, .layout select, .layout input, .statusbar button')]
        .filter((control) => control.getClientRects().length > 0 && !control.disabled).map((control) => control.outerHTML));
    const reached = [];
    for (let step = 0; step < controls.length + 5; ++step) {
        await page.keyboard.press('Tab');
        const focused = await page.evaluate(() => document.activeElement.outerHTML);
        if (!reached.includes(focused)) reached.push(focused);
    }
    assert.deepEqual(reached.filter((html) => controls.includes(html)), controls);
});

// The README's picture of the main window: KESTRANE_UPDATE_DOCS_IMAGES=1 writes it anew.
test('the picture of the main window in the documentation is made from the page', async () => {
    await openFilled({ editing: false });
    await page.locator('#errors .close').click();
    await page.locator(`[data-voice-id="${kHigher}"]`).focus();
    await page.locator(`[data-voice-id="${kHigher}"]`).blur();
    const image = await page.screenshot();
    const picture = path.resolve(__dirname, '../../../docs/images/main-window.png');
    if (process.env.KESTRANE_UPDATE_DOCS_IMAGES === '1') {
        fs.mkdirSync(path.dirname(picture), { recursive: true });
        fs.writeFileSync(picture, image);
    }
    assert.ok(fs.existsSync(picture), `${picture} is there (KESTRANE_UPDATE_DOCS_IMAGES=1 makes it)`);
    const size = fs.statSync(picture).size;
    assert.ok(size > 10000 && size < 400000, `the picture is small and not empty: ${size} bytes`);
});
