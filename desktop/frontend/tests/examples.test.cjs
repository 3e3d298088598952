// The page's built-in examples name the voices and sounds by the ids the stand-in content service serves
// them under: a voice added to or renamed in voices/ must show in the page under its id.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { test } = require('node:test');
const { eventually, kFrontendFolder } = require('./browser-support.cjs');

const kStandIn = process.env.KESTRANE_CDS_STANDIN;
const kVoicesFolder = path.resolve(kFrontendFolder, '../../voices');

async function pageCatalogue() {
    const source = fs.readFileSync(path.join(kFrontendFolder, 'js/catalogue.js'), 'utf8');
    return import(`data:text/javascript;base64,${Buffer.from(source).toString('base64')}`);
}

test('the examples are the stand-in\'s catalogue, by id and name', { skip: !kStandIn && 'KESTRANE_CDS_STANDIN not set' }, async () => {
    const voiceCount = fs.readdirSync(kVoicesFolder).filter((name) => name.endsWith('.json')).length;
    const standIn = spawn(kStandIn, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    standIn.stdout.on('data', (chunk) => { output += chunk; });
    const exited = new Promise((resolve) => standIn.on('exit', resolve));
    try {
        // The catalogue is written in one flush once every voice document has been read.
        await eventually(() => output.endsWith('\n') && (output.match(/^voice /gm) || []).length === voiceCount,
            'the stand-in listed its catalogue');
    } finally {
        standIn.kill('SIGTERM');
        await exited;
    }
    const listed = (type) => [...output.matchAll(new RegExp(`^${type} (\\S+) (.+)$`, 'gm'))]
        .map(([, id, name]) => ({ id, name }));
    const { kBuiltInVoices, kBuiltInSounds } = await pageCatalogue();
    assert.deepEqual(kBuiltInVoices, listed('voice'));
    assert.deepEqual(kBuiltInSounds, listed('sound'));
});
