// Wires the page to the bridge: asks the agents for their lists whenever the line (re)opens or an agent
// joins the bus again, shows what they answer and sends what the user does.
import { Bridge, bridgeAddressFromHash } from './bridge.js';
import { catalogueFrom } from './catalogue.js';
import { deviceChoices, soundIdOf, isPlayingState } from './agentReplies.js';
import {
    markSoundState, renderDeviceChoice, renderGains, renderParameters, renderSounds, renderVoices, setGainValue,
    showError,
} from './views.js';

const kGainLabels = {
    input: 'Microphone gain',
    monitor: 'Headphones gain',
    streaming: 'Streaming gain',
    voiceChanger: 'Voice gain',
};
// An agent announces itself every second until the broker answers; ask once it has gone quiet.
const kRejoinQuietMs = 1500;
const kAgentSources = new Set(['AudioAgent', 'CDSAgent']);
// Requests nobody answers are forgotten, oldest first, past this many.
const kMaxPending = 256;

const $ = (id) => document.getElementById(id);
const view = {
    voices: $('voice-list'),
    parameters: $('voice-parameters'),
    parametersEmpty: $('parameters-empty'),
    sounds: $('sound-list'),
    input: $('input-device'),
    output: $('output-device'),
    hearMyself: $('hear-myself'),
    gains: $('gains'),
    errors: $('errors'),
    connection: $('connection-state'),
    login: $('login-state'),
    signIn: $('sign-in'),
};

const state = {
    catalogue: catalogueFrom(null),
    selectedVoiceId: null,
    parameters: [],
    playing: new Set(),
    devices: { inputs: [], outputs: [], virtualMicrophoneId: null },
    streaming: { inputId: null, outputId: null },
    gains: {},
    monitorGainWhenHeard: 1,
    // Our requests by id: what to call them when they fail, and what their reply is about.
    pending: new Map(),
};

const address = bridgeAddressFromHash(window.location.hash);
const bridge = address === null ? null : new Bridge(address);

function request(type, object, about = {}) {
    const id = bridge.sendBus(type, object);
    if (id === null) {
        showError(view.errors, `Not connected to Kestrane: ${about.what ?? type} was not sent.`);
        return;
    }
    state.pending.set(id, { type, ...about });
    if (state.pending.size > kMaxPending) state.pending.delete(state.pending.keys().next().value);
}

function askForEverything() {
    request('GetAllResources', {});
    request('getAudioDevices', {});
    request('getVoiceParameters', {});
    for (const type of Object.keys(kGainLabels)) request('GetVolumeGain', { type }, { gain: type });
}

function drawVoices() {
    renderVoices(view.voices, state.catalogue.voices, state.selectedVoiceId, (voice) =>
        request('selectVoice', { id: voice.id }, { what: `Selecting the voice "${voice.name}"` }));
}

function drawParameters() {
    renderParameters(view.parameters, view.parametersEmpty, state.parameters, (name, value) =>
        request('setVoiceParameter', { name, value }, { what: `Setting "${name}"` }));
}

function drawSounds() {
    renderSounds(view.sounds, state.catalogue.sounds, state.playing,
        (sound) => request('playSound', { id: sound.id }, { what: `Playing "${sound.name}"` }),
        // The agent has no stop command: silencing the playing sound ends what is heard of it.
        (sound) => request('updateSoundVolume', { id: sound.id, volume: 0 }, { what: `Stopping "${sound.name}"` }));
}

function drawDevices() {
    renderDeviceChoice(view.input, state.devices.inputs, state.streaming.inputId);
    renderDeviceChoice(view.output, state.devices.outputs, state.streaming.outputId);
}

function setGain(type, value) {
    state.gains[type] = value;
    setGainValue(view.gains, type, value);
    if (type === 'monitor') view.hearMyself.checked = value > 0;
    request('SetVolumeGain', { type, value }, { what: `Setting the ${kGainLabels[type].toLowerCase()}`, gain: type });
}

function startStreaming() {
    const inputDeviceId = Number(view.input.value);
    const monitorDeviceId = Number(view.output.value);
    const { virtualMicrophoneId } = state.devices;
    if (virtualMicrophoneId === null) {
        showError(view.errors, 'The audio agent lists no virtual microphone, so the devices cannot be changed.');
        return;
    }
    request('StartAudioStreaming', { inputDeviceId, virtualDeviceId: virtualMicrophoneId, monitorDeviceId },
        { what: 'Changing the audio devices' });
}

let rejoinTimer = null;
function onAgentAnnouncing() {
    clearTimeout(rejoinTimer);
    rejoinTimer = setTimeout(askForEverything, kRejoinQuietMs);
}

function describeFailure(pending, error) {
    const what = pending?.what ?? `The request ${pending?.type ?? ''}`.trim();
    const description = typeof error.description === 'string' && error.description !== ''
        ? error.description : 'no reason given';
    return `${what} failed: ${description}${Number.isInteger(error.code) ? ` (code ${error.code})` : ''}`;
}

// The answers to our requests and to anyone's, and the agents' events.
const handlers = {
    GetAllResources(message) {
        if (!message.object) return;
        state.catalogue = catalogueFrom(message.object);
        drawVoices();
        drawSounds();
    },
    getVoiceParameters(message, pending) {
        // Without a voice the agent answers with an error: that is the "no voice" state, not a failure.
        if (message.error) {
            if (pending) {
                state.selectedVoiceId = null;
                state.parameters = [];
            }
        } else if (message.object) {
            state.selectedVoiceId = typeof message.object.voice === 'string' ? message.object.voice : null;
            state.parameters = Array.isArray(message.object.parameters)
                ? message.object.parameters.filter((parameter) => parameter && typeof parameter.name === 'string') : [];
        }
        drawVoices();
        drawParameters();
    },
    voiceSelected(message) {
        if (typeof message.object?.id !== 'string') return;
        state.selectedVoiceId = message.object.id;
        drawVoices();
        request('getVoiceParameters', {});
    },
    VoiceParameterModified(message) {
        const { name, newValue } = message.object ?? {};
        const parameter = state.parameters.find((candidate) => candidate.name === name);
        if (!parameter || typeof newValue !== 'number') return;
        parameter.value = newValue;
        const input = view.parameters.querySelector(`[data-parameter="${CSS.escape(name)}"]`);
        if (input && document.activeElement !== input) drawParameters();
    },
    soundStateChanged(message) {
        const id = soundIdOf(message.object?.id);
        if (id === null) return;
        if (isPlayingState(message.object.state)) state.playing.add(id);
        else state.playing.delete(id);
        markSoundState(view.sounds, id, state.playing.has(id));
    },
    getAudioDevices(message) {
        if (!message.object) return;
        state.devices = deviceChoices(message.object.devices);
        drawDevices();
    },
    AudioStreamChanged(message) {
        const object = message.object ?? {};
        if (object.state === 'started') {
            state.streaming.inputId = object.inputAudioDevice?.id ?? state.streaming.inputId;
            state.streaming.outputId = object.monitorAudioDevice?.id ?? state.streaming.outputId;
            drawDevices();
        } else if (object.state === 'failed') {
            showError(view.errors, `The audio stream could not start: ${object.stateReason ?? 'no reason given'}`);
        }
    },
    GetVolumeGain(message, pending) {
        if (!pending?.gain || typeof message.object?.value !== 'number') return;
        state.gains[pending.gain] = message.object.value;
        setGainValue(view.gains, pending.gain, message.object.value);
        if (pending.gain === 'monitor') view.hearMyself.checked = message.object.value > 0;
    },
    SetVolumeGain(message, pending) {
        // A refused value: show what the agent really has.
        if (message.error && pending?.gain) request('GetVolumeGain', { type: pending.gain }, { gain: pending.gain });
    },
    InitComplete(message) {
        if (kAgentSources.has(message.sourceType)) onAgentAnnouncing();
    },
    doLogin: showLogin,
    getAccessToken: showLogin,
    doLogout() { view.login.textContent = 'Not signed in'; },
    error: showAgentError,
    networkError: showAgentError,
};

function showLogin(message) {
    const user = message.object?.userId;
    if (typeof user === 'string' && user !== '') view.login.textContent = `Signed in as ${user}`;
}

function showAgentError(message) {
    const object = message.object ?? {};
    const text = typeof object === 'string' ? object : object.description ?? object.message ?? JSON.stringify(object);
    showError(view.errors, `${message.sourceType ?? 'An agent'} reported an error: ${text}`);
}

function onBusMessage(message) {
    const pending = typeof message.id === 'string' ? state.pending.get(message.id) : undefined;
    const isReply = pending !== undefined && pending.type === message.type;
    if (isReply) state.pending.delete(message.id);
    if (isReply && message.error && typeof message.error === 'object' && message.type !== 'getVoiceParameters') {
        showError(view.errors, describeFailure(pending, message.error));
    }
    handlers[message.type]?.(message, isReply ? pending : undefined);
}

function onAppMessage(message) {
    if (message.error && typeof message.error === 'object') {
        showError(view.errors, describeFailure({ type: message.type }, message.error));
    }
}

function start() {
    drawVoices();
    drawParameters();
    drawSounds();
    drawDevices();
    renderGains(view.gains, state.gains, kGainLabels, setGain);
    view.input.addEventListener('change', startStreaming);
    view.output.addEventListener('change', startStreaming);
    view.hearMyself.addEventListener('change', () => {
        if (view.hearMyself.checked) {
            setGain('monitor', state.monitorGainWhenHeard > 0 ? state.monitorGainWhenHeard : 1);
        } else {
            state.monitorGainWhenHeard = state.gains.monitor ?? 1;
            setGain('monitor', 0);
        }
    });
    view.signIn.addEventListener('click', () => bridge?.sendApp('openLoginURL', {}));

    if (bridge === null) {
        view.connection.textContent = 'Not connected';
        showError(view.errors, 'This page was opened without the bridge port (#/h/<port>), so it cannot reach Kestrane.');
        return;
    }
    bridge.addEventListener('open', () => {
        view.connection.textContent = 'Connected';
        document.body.dataset.connected = 'true';
        state.pending.clear();
        askForEverything();
    });
    bridge.addEventListener('close', () => {
        view.connection.textContent = 'Reconnecting…';
        document.body.dataset.connected = 'false';
    });
    bridge.addEventListener('bus', (event) => onBusMessage(event.detail));
    bridge.addEventListener('app', (event) => onAppMessage(event.detail));
    bridge.addEventListener('refused', (event) => showError(view.errors, event.detail));
    bridge.connect();
}

start();
