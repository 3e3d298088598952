// The page against the real desktop program: Kestrane headless with its real agents, a private PulseAudio
// whose microphone plays a 220 Hz tone, and the stand-in content service. What the user does in the page is
// checked where it is heard: on the virtual microphone. Runs as one sequence, as a user would go.
'use strict';
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const { eventually } = require('./browser-support.cjs');
const {
    dominantFrequency, magnitudeAt, rms, kToneHz, startRun, endRun,
    kSkipWithoutPrograms: kSkip,
    kVirtualMicrophone,
} = require('./desktop-rig.cjs');

// The example voices by the ids the stand-in serves them under; "higher" shifts the pitch by 1.4.
const kHigher = '4e1cc1e9-66ac-5324-aeab-9a75bf5c42e1';
const kHigherRatio = 1.4;
const kRobot = '7ac81ca5-0725-5305-970c-fc8808847831';
const kBeepHz = 1000;

let site;
let rig;
let started;
let page;
const run = {};
const framesSent = [];
const framesReceived = [];

before(async () => {
    if (kSkip) return;
    ({ site, rig, started, page } = await startRun(run));
    const keep = (frames) => ({ payload }) => {
        try { frames.push(JSON.parse(String(payload)).bridgeData); } catch { /* the page's own tests judge that */ }
    };
    page.on('websocket', (socket) => {
        socket.on('framesent', keep(framesSent));
        socket.on('framereceived', keep(framesReceived));
    });
});

after(() => endRun(run));

function diagnostics() {
    const summary = (frames) => frames.slice(-40).map((message) => JSON.stringify(message).slice(0, 300)).join('\n');
    return `\n--- sent by the page (last)\n${summary(framesSent)}\n--- received (last)\n${summary(framesReceived)}`
        + `\n--- Kestrane's output\n${rig.desktop.output()}\n--- its log (end)\n${rig.desktopLog().slice(-20000)}`;
}

const pressed = (selector) => async () => (await page.locator(selector).getAttribute('aria-pressed')) === 'true';
const sentOfType = (type) => framesSent.filter((message) => message?.data?.type === type);

// Half-second recordings until the virtual microphone's strongest tone is within 3% of `hz`: a change the
// user made takes a moment to reach it (the voice is fetched, loaded and faded in). Returns the tone.
async function toneBecomes(hz, what, boundMs = 60000) {
    let heard = 0;
    try {
        await eventually(async () => {
            heard = dominantFrequency((await rig.record(kVirtualMicrophone, 0.6)).subarray(4800));
            return Math.abs(heard / hz - 1) < 0.03;
        }, what, boundMs);
    } catch (error) {
        throw new Error(`${error.message}: last heard ${heard} Hz, not ${hz} Hz${diagnostics()}`);
    }
    return heard;
}

test('what the user does in the page is heard on the virtual microphone, failures are shown, and an audio agent that dies comes back', { skip: kSkip, timeout: 600000 }, async () => {
    await page.goto(`${site.origin}/index.html?os=Linux#/h/${started.port}/${started.key}`);
    await eventually(async () => (await page.locator('#connection-state').textContent()) === 'Connected',
        'the page connected to the bridge', 30000);
    await eventually(async () => (await page.locator('#input-device option').count()) > 0,
        'the audio agent\'s devices listed', 60000);
    await eventually(() => rig.desktopLog().includes('The virtual microphone is there: the front end may load'),
        'the desktop found the virtual microphone (its log)', 30000);

    // The microphone's tone as it is, then through the voice the user picks.
    await toneBecomes(kToneHz, 'the microphone\'s tone on the virtual microphone');
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(pressed(`[data-voice-id="${kHigher}"]`), 'the agent reported "higher" selected', 60000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
    await toneBecomes(kToneHz * kHigherRatio, 'the tone moved by the voice "higher"');

    // "No voice" gives the microphone back unchanged; a voice chosen then is heard again.
    await page.getByRole('button', { name: 'No voice' }).click();
    await eventually(pressed('[data-voice-id=""]'), '"No voice" shown as chosen', 30000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
    await toneBecomes(kToneHz, 'the microphone\'s own tone with "No voice"');
    assert.equal(await page.locator(`[data-voice-id="${kHigher}"]`).getAttribute('aria-pressed'), 'false');
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await eventually(pressed(`[data-voice-id="${kHigher}"]`), '"higher" chosen again', 60000);
    await toneBecomes(kToneHz * kHigherRatio, 'the voice "higher" heard again after "No voice"');

    // A sound played is heard beside the voice, as it is: the soundboard is not the voice's to change.
    const loudestAt = (samples, hz) => {
        let loudest = 0;
        for (let start = 0; start + 4800 <= samples.length; start += 2400) {
            loudest = Math.max(loudest, magnitudeAt(samples.subarray(start, start + 4800), hz));
        }
        return loudest;
    };
    const quiet = loudestAt(await rig.record(kVirtualMicrophone, 1), kBeepHz);
    const recording = rig.record(kVirtualMicrophone, 3);
    await page.getByRole('button', { name: 'Play Beep' }).click();
    const withBeep = await recording;
    const beep = loudestAt(withBeep, kBeepHz);
    assert.ok(beep > 0.02 && beep > 20 * quiet, `the beep's 1 kHz: ${beep} against ${quiet} before (at 1.4 kHz: `
        + `${loudestAt(withBeep, kBeepHz * kHigherRatio)})${diagnostics()}`);

    // Stopping a sound that has already ended is no failure. The page handles the agent's messages in order:
    // once the beep played again shows, the stop's answer has been handled.
    const beepItem = page.locator('.sound-list li', { has: page.getByRole('button', { name: 'Stop Beep' }) });
    await eventually(async () => (await beepItem.getAttribute('data-state')) === 'stopped', 'the beep ended', 30000);
    await page.getByRole('button', { name: 'Stop Beep' }).click();
    await eventually(() => sentOfType('updateSoundVolume').length === 1, 'the stop sent');
    await page.getByRole('button', { name: 'Play Beep' }).click();
    await eventually(async () => (await beepItem.getAttribute('data-state')) === 'playing', 'the beep played again', 30000);
    assert.doesNotMatch(await page.locator('#errors').textContent(), /Stopping "Beep"/, `the stop of an ended sound${diagnostics()}`);
    // The engine's code for a sound it does not play reaches the page as the negative number it is.
    const stopAnswer = framesReceived.find((message) => message?.data?.type === 'updateSoundVolume' && message.data.error);
    assert.equal(stopAnswer?.data?.error?.code, -21, `the stop's answer: ${JSON.stringify(stopAnswer)}`);

    // The streaming gain scales what the virtual microphone carries.
    const levelNow = async () => rms((await rig.record(kVirtualMicrophone, 0.6)).subarray(4800));
    await page.locator('#gain-streaming').fill('1');
    await eventually(() => sentOfType('SetVolumeGain').some((message) => message.data.object?.value === 1), 'unity gain sent');
    const unity = await levelNow();
    assert.ok(unity > 0.01, `the tone reaches the virtual microphone: ${unity}`);
    await page.locator('#gain-streaming').fill('0.25');
    let quarter = unity;
    await eventually(async () => {
        quarter = await levelNow();
        return Math.abs(20 * Math.log10(quarter / unity / 0.25)) < 1.5;
    }, `the level a quarter of ${unity}`, 30000).catch((error) => { throw new Error(`${error.message}: ${quarter}`); });

    // A request that fails is shown as readable text: with the content service gone, a voice not yet
    // fetched cannot be had.
    await rig.standIn.stop();
    await page.locator(`[data-voice-id="${kRobot}"]`).click();
    await eventually(async () => /Choosing the voice "robot" did not work\. \S/.test(await page.locator('#errors').textContent()),
        'the failure shown', 120000).catch(async (error) => {
        throw new Error(`${error.message}: errors "${await page.locator('#errors').textContent()}"${diagnostics()}`);
    });

    // The supervisor restarts a killed audio agent; the page asks again and lists its devices again.
    const devicesAsked = sentOfType('getAudioDevices').length;
    await page.evaluate(() => { document.querySelector('#input-device').replaceChildren(); });
    process.kill(started.audioAgentPid, 'SIGKILL');
    await eventually(() => sentOfType('getAudioDevices').length > devicesAsked, 'the page asked for the devices again', 120000)
        .catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
    await eventually(async () => (await page.locator('#input-device option').count()) > 0,
        'the restarted agent\'s devices listed', 60000);
    await page.locator(`[data-voice-id="${kHigher}"]`).click();
    await toneBecomes(kToneHz * kHigherRatio, 'a voice picked after the restart is heard');
    assert.equal(rig.desktop.running, true, 'Kestrane runs on');
});
