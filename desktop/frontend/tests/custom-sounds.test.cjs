// The user's own sounds against the real program with its windows: Kestrane on a virtual display with a
// window manager, its real agents, a private PulseAudio and the stand-in content service, and the page in the
// browser beside the window's own. Sound files and pictures are chosen in the program's file dialog as a user
// chooses them (typed into it and confirmed); what follows is checked where the user would notice it: the
// soundboard, the virtual microphone, the files in the user's folder and what reached the content service.
'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test, before, after } = require('node:test');
const { eventually } = require('./browser-support.cjs');
const {
    magnitudeAt, meanColour, rgbOf, startRun, endRun, kSkipWithoutPrograms: kSkip, kVirtualMicrophone,
} = require('./desktop-rig.cjs');

// Not a harmonic of the microphone's 220 Hz tone.
const kSoundHz = 740;

let site;
let rig;
let started;
let page;
let files;
const run = {};

// The fixtures, made by the test: a tone in each format the import takes, a file that only claims to be sound,
// a picture and a file that only claims to be one.
function makeFixtures(folder) {
    const made = {};
    const tool = (command, ...args) => {
        const result = spawnSync(command, args, { encoding: 'utf8' });
        if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
    };
    const tone = (file, seconds) => tool('sox', '-n', '-r', '48000', '-c', '1', file, 'synth', String(seconds),
        'sine', String(kSoundHz), 'vol', '0.5');
    made.flac = path.join(folder, 'whistle-tone.flac');
    tone(made.flac, 2.5);
    made.wav = path.join(folder, 'short tone.wav');
    tone(made.wav, 0.5);
    made.ogg = path.join(folder, 'tone-ogg.ogg');
    tone(made.ogg, 0.5);
    made.mp3 = path.join(folder, 'tone-mp3.mp3');
    tool('lame', '--quiet', made.wav, made.mp3);
    made.notSound = path.join(folder, 'not-sound.wav');
    fs.writeFileSync(made.notSound, 'This is a letter, not a recording.\n');
    made.picture = path.join(folder, 'picture.png');
    tool('ffmpeg', '-loglevel', 'error', '-f', 'lavfi', '-i', 'color=c=orange:s=96x96', '-frames:v', '1', made.picture);
    made.notPicture = path.join(folder, 'not-picture.png');
    fs.writeFileSync(made.notPicture, 'No pixels here.\n');
    return made;
}

before(async () => {
    if (kSkip) return;
    ({ site, rig, started, page } = await startRun(run, {
        async prepare(prepared) {
            files = makeFixtures(fs.mkdtempSync(path.join(prepared.folder, 'chosen-')));
            await prepared.startWindowedDisplay();
        },
    }));
    await page.goto(`${site.origin}/index.html?os=Linux#/h/${started.port}/${started.key}`);
    await eventually(async () => (await page.locator('#connection-state').textContent()) === 'Connected',
        'the page connected to the bridge', 30000);
    // Imports go to the user's own collection, which the page learns with the user's content: before that, it
    // refuses an import in words and opens no dialog.
    await eventually(() => page.locator('#voice-list li', { hasText: 'My robot' }).count(),
        'the page lists the user\'s own content', 60000);
});

after(() => endRun(run));

function diagnostics() {
    return `\n--- the stand-in's requests (end)\n${rig.standIn.output().slice(-4000)}`
        + `\n--- Kestrane's output (end)\n${rig.desktop.output().slice(-4000)}\n--- its log (end)\n${rig.desktopLog().slice(-15000)}`;
}

async function within(check, what, boundMs = 60000) {
    return eventually(check, what, boundMs).catch((error) => { throw new Error(`${error.message}${diagnostics()}`); });
}

// The shared cache folder in the user's home: the desktop keeps imported sounds and saved pictures there,
// the content agent reads them there.
const userCache = () => rig.env.KSTR_CDSA_DOWNLOAD_PATH;
const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const hint = () => page.locator('#import-hint').textContent();
const errorsText = () => page.locator('#errors').textContent();
const soundEntry = (name) => page.locator('#sound-list li').filter({ has: page.locator('.name', { hasText: new RegExp(`^${name}$`) }) });

// The program's open-file dialog with this title, once it is shown on the display; a page that reports a
// failure instead ends the wait with it.
async function dialogTitled(title) {
    return within(async () => {
        const failure = await errorsText();
        if (failure !== '') throw new Error(`The page reports "${failure}" instead of the dialog "${title}"${diagnostics()}`);
        return rig.xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.trim().split('\n')[0];
    }, `the dialog "${title}" shown`, 30000);
}

// Chooses the file in the dialog as a user does without the mouse: its name typed where the dialog puts the
// focus, then Return (again, to the dialog alone, if the completion list took the first one). Escape for no file.
async function chooseInDialog(title, file) {
    const dialog = await dialogTitled(title);
    rig.xdotool('windowactivate', '--sync', dialog);
    await within(() => rig.xdotool('getactivewindow').stdout.trim() === dialog, `the dialog "${title}" has the focus`, 10000);
    const key = file === null ? 'Escape' : 'Return';
    if (file !== null) {
        rig.xdotool('key', 'ctrl+a');
        rig.xdotool('type', '--delay', '15', file);
    }
    const closed = () => rig.xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.trim() === '';
    for (let attempt = 0; attempt < 3; ++attempt) {
        rig.xdotool('key', '--window', dialog, key);
        const done = await eventually(closed, 'the dialog closed', 1000 + 7000 * attempt).catch(() => false);
        if (done) return;
    }
    throw new Error(`The dialog "${title}" stayed open${diagnostics()}`);
}

async function importSound(file) {
    await page.getByRole('button', { name: 'Import a sound…' }).click();
    await chooseInDialog('Add Sound', file);
}

// A file that is no picture, chosen through the picture button: refused in words, which the user closes.
async function noPictureIsRefused(pictureButton, whose) {
    await pictureButton.click();
    await chooseInDialog('Select an image file', files.notPicture);
    await within(async () => (await errorsText()).includes(`That file cannot be a ${whose} picture`), 'the refused picture in words');
    await page.locator('#errors .close').first().click();
}

const stem = (file) => path.basename(file, path.extname(file));
const requested = (pattern) => new RegExp(`^request ${pattern}$`, 'm').test(rig.standIn.output());

// The loudest the tone is over any tenth of a second of the recording.
function loudestAt(samples, hz) {
    let loudest = 0;
    for (let start = 0; start + 4800 <= samples.length; start += 2400) {
        loudest = Math.max(loudest, magnitudeAt(samples.subarray(start, start + 4800), hz));
    }
    return loudest;
}

test('a sound file chosen in the file dialog is converted into the user\'s folder, added to their sounds and played on the virtual microphone', { skip: kSkip, timeout: 300000 }, async () => {
    await importSound(files.flac);
    const converted = path.join(userCache(), `${sha256(files.flac)}.ogg`);
    await within(() => fs.existsSync(converted), `the converted sound ${converted} in the user's folder`);
    assert.equal(fs.readFileSync(converted).subarray(0, 4).toString('latin1'), 'OggS', 'the sound is kept as Ogg');
    const entry = soundEntry(stem(files.flac));
    await within(() => entry.count(), 'the new sound in the soundboard');
    await within(async () => /is in the soundboard/.test(await hint()), 'the page says the sound is ready');
    const id = await entry.getAttribute('data-sound-id');
    assert.ok(requested(`POST /v1/content/collections/custom/[0-9a-f-]+/sounds`), 'the sound was added to the user\'s collection');
    assert.ok(requested(`POST /v1/content/sounds/custom/${id}/audio`), 'its file was uploaded');

    const quiet = loudestAt(await rig.record(kVirtualMicrophone, 1), kSoundHz);
    const recording = rig.record(kVirtualMicrophone, 4);
    await entry.getByRole('button', { name: `Play ${stem(files.flac)}` }).click();
    const heard = loudestAt(await recording, kSoundHz);
    assert.ok(heard > 0.02 && heard > 20 * quiet, `the sound's ${kSoundHz} Hz on the virtual microphone: ${heard} against ${quiet} before${diagnostics()}`);
});

test('every format the import takes arrives in the soundboard', { skip: kSkip, timeout: 300000 }, async () => {
    for (const file of [files.wav, files.ogg, files.mp3]) {
        await importSound(file);
        await within(() => soundEntry(stem(file)).count(), `${path.basename(file)} in the soundboard`);
        assert.ok(fs.existsSync(path.join(userCache(), `${sha256(file)}.ogg`)), `${path.basename(file)} converted into the user's folder`);
    }
});

test('a file the import refuses is named in words with the reason, and a closed dialog imports nothing', { skip: kSkip, timeout: 120000 }, async () => {
    await importSound(files.notSound);
    await within(async () => (await errorsText()).includes('"not-sound.wav" was not imported: Kestrane cannot read it as sound (it takes WAV, FLAC, MP3 and Ogg files).'),
        'the refusal in words');
    assert.equal(await soundEntry('not-sound').count(), 0, 'nothing was added');
    await page.locator('#errors .close').first().click();

    const added = rig.standIn.output().match(/^request POST \/v1\/content\/collections\/custom\/.*$/gm).length;
    await importSound(null);
    await within(async () => (await hint()) === 'No file was chosen: nothing was imported.', 'the page says nothing was chosen');
    assert.equal(rig.standIn.output().match(/^request POST \/v1\/content\/collections\/custom\/.*$/gm).length, added);
});

test('a sound renamed and given a picture in the dialog keeps both: the picture in the user\'s folder, both at the content service', { skip: kSkip, timeout: 180000 }, async () => {
    const entry = soundEntry(stem(files.flac));
    const id = await entry.getAttribute('data-sound-id');
    await entry.getByRole('button', { name: `Edit ${stem(files.flac)}` }).click();
    const item = page.locator(`#sound-list li[data-sound-id="${id}"]`);
    await item.getByLabel('Name').fill('Whistle');

    // A file that is no picture is refused in words, and the edit goes on.
    await noPictureIsRefused(item.getByRole('button', { name: 'Picture…' }), 'sound\'s');

    await item.getByRole('button', { name: 'Picture…' }).click();
    await chooseInDialog('Select an image file', files.picture);
    await within(async () => (await item.locator('.hint').textContent()) === 'Picture chosen: Save keeps it.', 'the picture taken');
    await item.getByRole('button', { name: 'Save' }).click();

    const icon = path.join(userCache(), `${id}.webp`);
    await within(() => fs.existsSync(icon), `the sound's picture ${icon} in the user's folder`);
    const bytes = fs.readFileSync(icon);
    assert.equal(`${bytes.subarray(0, 4).toString('latin1')}/${bytes.subarray(8, 12).toString('latin1')}`, 'RIFF/WEBP');
    await within(() => soundEntry('Whistle').count(), 'the new name in the soundboard');
    assert.equal(await soundEntry(stem(files.flac)).count(), 0, 'the old name is gone');
    assert.ok(requested(`POST /v1/content/sounds/custom/${id}`), 'the change reached the content service');
    await within(() => soundEntry('Whistle').locator('img.picture').count(), 'the soundboard knows the sound\'s picture');
    const temporary = fs.readdirSync(path.join(rig.env.XDG_CACHE_HOME, 'KestraneV3', 'userCache')).filter((name) => name.includes('tmp_'));
    assert.deepEqual(temporary, [], 'no temporary picture is left');
});

test('a sound deleted, once the user says yes, leaves the soundboard, the content service and the user\'s folder', { skip: kSkip, timeout: 120000 }, async () => {
    const entry = soundEntry('Whistle');
    const id = await entry.getAttribute('data-sound-id');
    await entry.getByRole('button', { name: 'Delete Whistle' }).click();
    const item = page.locator(`#sound-list li[data-sound-id="${id}"]`);
    await item.getByRole('button', { name: 'Keep' }).click();
    assert.equal(await soundEntry('Whistle').count(), 1, 'kept when the user says no');

    await entry.getByRole('button', { name: 'Delete Whistle' }).click();
    await item.getByRole('button', { name: 'Delete', exact: true }).click();
    await within(async () => (await page.locator(`#sound-list li[data-sound-id="${id}"]`).count()) === 0, 'the sound left the soundboard');
    assert.ok(requested(`DELETE /v1/content/collections/custom/[0-9a-f-]+/resources/${id}`), 'the content service was told');
    await within(() => !fs.existsSync(path.join(userCache(), `${id}.webp`)), 'its picture left the user\'s folder');
    await within(async () => (await hint()) === '"Whistle" was deleted.', 'the page says it was deleted');
    assert.equal(await errorsText(), '', 'and nothing failed');
});

// The voice's picture in the window's own voice list, once the window shows it: where it is on the page, the
// file it is drawn from and its mean colour in the middle (away from the rounded corners), as the window shows it.
async function pictureInTheWindow(windowPage, voiceId) {
    const selector = JSON.stringify(`#voice-list [data-voice-entry="${voiceId}"] img.picture`);
    const shown = await within(() => windowPage.evaluate(`(() => {
        const picture = document.querySelector(${selector});
        if (!picture || picture.hidden || !picture.complete || picture.naturalWidth === 0) return null;
        picture.scrollIntoView({ block: 'center' });
        const box = picture.getBoundingClientRect();
        return { x: box.x + window.scrollX, y: box.y + window.scrollY, width: box.width, height: box.height,
            src: picture.getAttribute('src') };
    })()`), 'the window shows the voice\'s picture in its voice list');
    const inset = Math.floor(Math.min(shown.width, shown.height) / 4);
    const rgb = await windowPage.pixels({
        x: shown.x + inset, y: shown.y + inset, width: shown.width - 2 * inset, height: shown.height - 2 * inset,
    });
    const file = /^customvoiceimage:\/\/([^/]+)\//.exec(shown.src)?.[1];
    return { ...shown, file: file && path.join(userCache(), `${decodeURIComponent(file)}.webp`), colour: meanColour(rgb) };
}

function assertColourOf(picture, expected, what) {
    const off = Math.max(...picture.colour.map((value, channel) => Math.abs(value - expected[channel])));
    assert.ok(off <= 24, `${what}: the window shows ${picture.colour} where the chosen picture is ${expected}${diagnostics()}`);
}

test('a voice of the user\'s own is given a picture chosen in the dialog, which the window\'s voice list shows, also after a restart', { skip: kSkip, timeout: 300000 }, async () => {
    const entry = page.locator('#voice-list li', { hasText: 'My robot' });
    await within(() => entry.count(), 'the user\'s own voice listed');
    assert.equal(await entry.locator('.source').textContent(), 'Yours');
    const id = await entry.locator('[data-voice-id]').getAttribute('data-voice-id');
    let windowPage = await rig.windowPage();
    assert.equal(await windowPage.evaluate(`document.querySelectorAll('[data-voice-entry="${id}"] img.picture:not([hidden])').length`), 0,
        'no picture before the user gives one');

    await noPictureIsRefused(page.getByRole('button', { name: 'Picture for My robot' }), 'voice\'s');

    await page.getByRole('button', { name: 'Picture for My robot' }).click();
    await chooseInDialog('Select an image file', files.picture);
    await within(() => requested(`POST /v1/content/voices/custom/${id}`), 'the picture reached the content service');
    await within(async () => (await entry.locator('.hint').textContent()) === 'The picture was saved.', 'the page says it was saved');
    const left = fs.readdirSync(userCache()).filter((name) => name.startsWith('tmp_voice_icon_'));
    assert.deepEqual(left, [], 'the icon handed over is not left behind');

    const chosen = meanColour(rgbOf(files.picture));
    const shown = await pictureInTheWindow(windowPage, id);
    assertColourOf(shown, chosen, 'the new picture');
    assert.ok(shown.file && fs.existsSync(shown.file), `the picture is drawn from the cache folder: ${shown.src}`);
    const bytes = fs.readFileSync(shown.file);
    assert.equal(`${bytes.subarray(0, 4).toString('latin1')}/${bytes.subarray(8, 12).toString('latin1')}`, 'RIFF/WEBP');
    windowPage.close();

    await rig.restartWindowedDesktop();
    windowPage = await rig.windowPage();
    try {
        const again = await pictureInTheWindow(windowPage, id);
        assertColourOf(again, chosen, 'the picture after a restart');
        assert.equal(again.src, shown.src, 'the same picture, kept in the cache folder');
    } finally {
        windowPage.close();
    }
});
