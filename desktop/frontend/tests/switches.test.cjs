// The engine's four switches in the page against the real desktop program: Kestrane headless with its
// real agents, a private PulseAudio whose microphone plays a 220 Hz tone, and the stand-in content service.
// The page shows the states the audio agent tells, switches them where the user would hear it (the virtual
// microphone, the headphones), and follows a switch made elsewhere on the bus, as a key or a controller does.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const { eventually } = require('./browser-support.cjs');
const {
    dominantFrequency, magnitudeAt, rms, kToneHz, startRun, endRun, kSkipWithoutPrograms, kVirtualMicrophone,
} = require('./desktop-rig.cjs');

// "higher" by the id the stand-in serves it under; it shifts the pitch by 1.4.
const kHigher = '4e1cc1e9-66ac-5324-aeab-9a75bf5c42e1';
const kVoiced = kToneHz * 1.4;
const kBusClient = process.env.KESTRANE_BUS_CLIENT;
const kSkip = kSkipWithoutPrograms || (!kBusClient && 'the bus client is not named (KESTRANE_BUS_CLIENT)');
// What the sound server may still hold from before a switch, in samples at 48 kHz.
const kBuffered = 12000;

let site;
let rig;
let started;
let page;
const run = {};

before(async () => {
    if (kSkip) return;
    ({ site, rig, started, page } = await startRun(run));
});

after(() => endRun(run));

const kBoxes = {
    voiceChanger: '#switch-voice-changer', hearMyself: '#switch-hear-myself',
    backgroundSounds: '#switch-background-sounds', mute: '#switch-mute',
};
const checked = (name) => page.locator(kBoxes[name]).isChecked();

async function shows(name, on, what) {
    await eventually(async () => (await page.locator(kBoxes[name]).isEnabled()) && (await checked(name)) === on,
        what, 30000).catch((error) => { throw new Error(`${error.message}\n--- log (end)\n${rig.desktopLog().slice(-8000)}`); });
}

async function toneBecomes(source, hz, what) {
    let heard = 0;
    await eventually(async () => {
        heard = dominantFrequency((await rig.record(source, 0.6)).subarray(4800));
        return Math.abs(heard / hz - 1) < 0.03;
    }, what, 60000).catch((error) => { throw new Error(`${error.message}: last heard ${heard} Hz, not ${hz} Hz`); });
}

async function levelDb(source) {
    const level = rms((await rig.record(source, 1.2)).subarray(kBuffered));
    return level > 0 ? 20 * Math.log10(level) : -Infinity;
}

test('the four switches show the agent\'s states, switch the sound and follow a switch made elsewhere', { skip: kSkip, timeout: 600000 }, async () => {
    await page.goto(`${site.origin}/index.html?os=Linux#/h/${started.port}/${started.key}`);
    await eventually(async () => (await page.locator('#connection-state').textContent()) === 'Connected',
        'the page connected to the bridge', 30000);
    // The agent's states at start.
    await shows('voiceChanger', true, 'the voice changer shown on');
    await shows('hearMyself', false, 'hear myself shown off');
    await shows('backgroundSounds', true, 'the background sounds shown on');
    await shows('mute', false, 'the microphone shown unmuted');
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await toneBecomes(kVirtualMicrophone, kVoiced, 'the voice "higher" heard');

    await page.locator(kBoxes.mute).click();
    await shows('mute', true, 'the microphone shown muted');
    const muted = await levelDb(kVirtualMicrophone);
    assert.ok(muted < -80, `the muted microphone on the virtual microphone: ${muted} dBFS`);
    await page.locator(kBoxes.mute).click();
    await shows('mute', false, 'the microphone shown unmuted again');
    await toneBecomes(kVirtualMicrophone, kVoiced, 'the voice back after the mute');

    await page.locator(kBoxes.voiceChanger).click();
    await shows('voiceChanger', false, 'the voice changer shown off');
    await toneBecomes(kVirtualMicrophone, kToneHz, 'the microphone unchanged with the voice changer off');
    await page.locator(kBoxes.voiceChanger).click();
    await shows('voiceChanger', true, 'the voice changer shown on again');
    await toneBecomes(kVirtualMicrophone, kVoiced, 'the voice back with the voice changer on');

    await page.locator(kBoxes.hearMyself).click();
    await shows('hearMyself', true, 'hear myself shown on');
    await toneBecomes('speakers.monitor', kVoiced, 'the voice on the headphones');
    await page.locator(kBoxes.hearMyself).click();
    await shows('hearMyself', false, 'hear myself shown off again');
    // The interface's own beep for the switch plays there too: the voice's tone is what must be gone.
    const voiceOnHeadphones = magnitudeAt((await rig.record('speakers.monitor', 1.2)).subarray(kBuffered), kVoiced);
    assert.ok(voiceOnHeadphones < 1e-4, `the voice on the headphones with hear myself off: ${voiceOnHeadphones}`);

    await page.locator(kBoxes.backgroundSounds).click();
    await shows('backgroundSounds', false, 'the background sounds shown off');
    await page.locator(kBoxes.backgroundSounds).click();
    await shows('backgroundSounds', true, 'the background sounds shown on again');

    // Another participant of the bus switches, as a key bind or a controller does.
    const elsewhere = (type, on) => {
        const run = spawnSync(kBusClient, [type, on ? 'on' : 'off'], { env: rig.env, encoding: 'utf8', timeout: 30000 });
        assert.equal(run.status, 0, `${type}: ${run.stdout}${run.stderr}`);
    };
    elsewhere('EnableMuteMic', true);
    await shows('mute', true, 'the mute made elsewhere shown');
    elsewhere('enableVoiceChanger', false);
    await shows('voiceChanger', false, 'the voice changer switched elsewhere shown');
    await eventually(async () => (await page.locator('#voice-list button', { hasText: 'No voice' })
        .getAttribute('aria-pressed')) === 'true', 'shown as "No voice"');
    elsewhere('EnableMuteMic', false);
    elsewhere('enableVoiceChanger', true);
    await shows('mute', false, 'the unmute made elsewhere shown');
    await shows('voiceChanger', true, 'the voice changer back on shown');

    // The engine's refusal prints its code as the negative number it is, not as its unsigned 32 bits.
    const refused = spawnSync(kBusClient, ['setVoiceParameter', 'no-such-parameter', '1'], { env: rig.env, encoding: 'utf8', timeout: 30000 });
    assert.equal(refused.status, 1, `${refused.stdout}${refused.stderr}`);
    const code = JSON.parse(refused.stdout).error?.code;
    assert.ok(Number.isInteger(code) && code < 0, `the code printed: ${refused.stdout}`);
});
