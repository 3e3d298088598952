// Wires the page to the bridge: asks the agents for their lists whenever the line (re)opens or an agent
// joins the bus again, shows what they answer and sends what the user does.
import { Bridge, bridgeAddressFromHash } from './bridge.js';
import { catalogueFrom, notePictureFile } from './catalogue.js';
import { deviceChoices, soundIdOf, isPlayingState } from './agentReplies.js';
import {
    markSoundState, renderDeviceChoice, renderGains, renderParameters, renderSounds, renderVoices, setGainValue,
} from './views.js';
import { ErrorArea, agentProblemInWords, kVoiceFailureLeaves } from './errors.js';
import { Account } from './account.js';
import { KeyBinds } from './keybinds.js';
import { SystemSection } from './system.js';
import { EngineSwitches } from './switches.js';
import { CustomSounds } from './customSounds.js';
import { CustomVoices } from './customVoices.js';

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
    gains: $('gains'),
    connection: $('connection-state'),
};
// A failure that needs a sign-in offers one: the same page the status bar's "Sign in" opens.
const errors = new ErrorArea($('errors'), { signIn: () => sendApp('openLoginURL', {}) });

const state = {
    catalogue: catalogueFrom(null),
    selectedVoiceId: null,
    // The engine passes the microphone through unchanged while the voice changer is off: that is "No voice".
    voiceChangerEnabled: null,
    parameters: [],
    playing: new Set(),
    devices: { inputs: [], outputs: [], virtualMicrophoneId: null },
    streaming: { inputId: null, outputId: null },
    gains: {},
    // Our requests by id: what to call them when they fail, and what their reply is about.
    pending: new Map(),
};

const address = bridgeAddressFromHash(window.location.hash);
const bridge = address === null ? null : new Bridge(address);

function request(type, object, about = {}) {
    const id = bridge?.sendBus(type, object) ?? null;
    if (id === null) {
        errors.show(`${about.what ?? 'That'} did not work: the page is not connected to Kestrane. Wait until it says "Connected", then try again.`);
        return;
    }
    state.pending.set(id, { type, ...about });
    if (state.pending.size > kMaxPending) state.pending.delete(state.pending.keys().next().value);
}

function sendApp(type, object) {
    if (!bridge?.sendApp(type, object)) {
        errors.show('That did not work: the page is not connected to Kestrane. Wait until it says "Connected", then try again.');
    }
}

const send = { bus: request, app: sendApp };
// The lists, with the pictures fetched into the cache folder where they are missing.
const askForLists = (about = {}) => request('GetAllResources', { withIcons: true }, about);

const nameOf = (id) => [...state.catalogue.voices, ...state.catalogue.sounds].find((entry) => entry.id === id)?.name ?? id;
const account = new Account({ state: $('login-state'), signIn: $('sign-in'), signOut: $('sign-out') }, send);
const keyBinds = new KeyBinds({ list: $('keybind-list'), enabled: $('keybinds-enabled'), hint: $('keybinds-hint') },
    send, errors, nameOf);
const system = new SystemSection({
    setDefault: $('set-default-microphone'), defaultHint: $('default-microphone-hint'),
    checkMicrophone: $('check-microphone'), microphoneHint: $('microphone-hint'),
    soundSettings: $('sound-settings'), soundSettingsHint: $('sound-settings-hint'),
    discord: $('discord-device'), discordHint: $('discord-hint'),
    support: $('support'), windowSize: $('window-size'),
}, send, errors);
const switches = new EngineSwitches($('engine-switches'), send);
const customSounds = new CustomSounds({ importButton: $('import-sound'), hint: $('import-hint') }, send, errors, {
    soundsOf: () => state.catalogue.sounds,
    ownCollectionId: () => state.catalogue.ownCollectionId,
    refresh: () => askForLists({ quiet: true }),
    redraw: () => drawSounds(),
});
const customVoices = new CustomVoices(send, errors, {
    refresh: () => askForLists({ quiet: true }),
    redraw: () => drawVoices(),
});

function askForEverything() {
    askForLists();
    request('getAudioDevices', {});
    // The agent's queries take no object: one sent along is warned about in its log.
    request('getVoiceParameters', null);
    switches.ask();
    // The desktop switches its features (the controllers' API, the key binds) on as the flags say.
    request('getFeatureFlags', {}, { quiet: true });
    account.ask();
    for (const type of Object.keys(kGainLabels)) request('GetVolumeGain', { type }, { gain: type });
}

function shownVoiceId() {
    return state.voiceChangerEnabled === false ? null : state.selectedVoiceId;
}

const chooseNoVoice = () => request('enableVoiceChanger', { enabled: false }, { what: 'Choosing "No voice"', enabled: false });

function drawVoices() {
    renderVoices(view.voices, state.catalogue.voices, shownVoiceId(), (voice) => {
        if (voice === null) {
            chooseNoVoice();
            return;
        }
        if (state.voiceChangerEnabled === false) {
            request('enableVoiceChanger', { enabled: true }, { what: `Choosing the voice "${voice.name}"`, enabled: true });
        }
        request('selectVoice', { id: voice.id }, { what: `Choosing the voice "${voice.name}"`, voiceChoice: true });
    }, (voice) => customVoices.controlsFor(voice));
}

function setVoiceChanger(enabled) {
    if (typeof enabled !== 'boolean') return;
    state.voiceChangerEnabled = enabled;
    drawVoices();
    drawParameters();
}

function drawParameters() {
    renderParameters(view.parameters, view.parametersEmpty, state.parameters, (name, value) =>
        request('setVoiceParameter', { name, value }, { what: `Setting "${name}"` }), shownVoiceId() !== null);
}

function drawSounds() {
    renderSounds(view.sounds, state.catalogue.sounds, state.playing,
        (sound) => request('playSound', { id: sound.id }, { what: `Playing "${sound.name}"` }),
        // The agent has no stop command: silencing the playing sound ends what is heard of it.
        (sound) => request('updateSoundVolume', { id: sound.id, volume: 0 }, { what: `Stopping "${sound.name}"`, stopping: true }),
        (sound) => customSounds.controlsFor(sound));
}

function drawDevices() {
    renderDeviceChoice(view.input, state.devices.inputs, state.streaming.inputId);
    renderDeviceChoice(view.output, state.devices.outputs, state.streaming.outputId);
}

function setGain(type, value) {
    state.gains[type] = value;
    setGainValue(view.gains, type, value);
    request('SetVolumeGain', { type, value }, { what: `Setting the ${kGainLabels[type].toLowerCase()}`, gain: type });
}

function startStreaming() {
    const inputDeviceId = Number(view.input.value);
    const monitorDeviceId = Number(view.output.value);
    const { virtualMicrophoneId } = state.devices;
    if (virtualMicrophoneId === null) {
        errors.show('The devices cannot be changed: Kestrane\'s virtual microphone is missing. Restart Kestrane; if it stays missing, check that PulseAudio or PipeWire runs.');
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

// What the user asked for, for a failure's sentence.
const kAppActionWords = {
    openLoginURL: 'Opening the sign-in page', OpenSupportURL: 'Opening the support page', openURL: 'Opening the page',
    setMainWindowSize: 'Changing the window size', SetDefaultMicrophone: 'Making Kestrane the default microphone',
    GetMicrophoneAuthStatus: 'Checking the microphone', ...keyBinds.failures,
};

function showFailure(what, error) {
    errors.failure(what ?? 'That', error);
}

// The agent keeps the call off the plain microphone when a chosen voice fails: the message says so and offers
// the way to be heard as one is.
function showVoiceFailure(what, error) {
    errors.failure(what, error, { consequence: kVoiceFailureLeaves, action: { label: 'No voice', run: chooseNoVoice } });
}

// The answers to our requests and to anyone's, and the agents' events.
const handlers = {
    GetAllResources(message) {
        if (!message.object) return;
        state.catalogue = catalogueFrom(message.object);
        drawVoices();
        drawSounds();
    },
    AssetAvailable(message) {
        if (!notePictureFile(state.catalogue, message.object)) return;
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
        request('getVoiceParameters', null);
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
            errors.show('The audio could not start. Check that the microphone and headphones chosen under "Audio" are connected, then choose them again.',
                object.stateReason ?? '');
        }
    },
    GetVolumeGain(message, pending) {
        if (!pending?.gain || typeof message.object?.value !== 'number') return;
        state.gains[pending.gain] = message.object.value;
        setGainValue(view.gains, pending.gain, message.object.value);
    },
    SetVolumeGain(message, pending) {
        // A refused value: show what the agent really has.
        if (message.error && pending?.gain) request('GetVolumeGain', { type: pending.gain }, { gain: pending.gain });
    },
    InitComplete(message) {
        if (kAgentSources.has(message.sourceType)) onAgentAnnouncing();
    },
    isVoiceChangerEnabled(message) { setVoiceChanger(message.object?.enabled); },
    voiceChangerStateChanged(message) { setVoiceChanger(message.object?.enabled); },
    enableVoiceChanger(message, pending) {
        if (pending && !message.error) setVoiceChanger(pending.enabled);
    },
    error: showAgentError,
    networkError: showAgentError,
    ...account.busHandlers,
    ...customSounds.busHandlers,
    ...customVoices.busHandlers,
};

function showAgentError(message) {
    const { words, details, signIn } = agentProblemInWords(message.sourceType, message.object ?? message.error);
    errors.show(words, details, { signIn });
}

const appHandlers = {
    ...keyBinds.appHandlers, ...system.appHandlers, ...customSounds.appHandlers, ...customVoices.appHandlers,
};

// The engine's code for a sound it does not play (any more), as a signed or an unsigned 32-bit number.
const kSoundNotFound = -21;
// A sound that ended before its stop came is stopped: that is what the user asked for.
const soundHadEnded = (error) => Number.isInteger(error.code) && (error.code | 0) === kSoundNotFound;

function onBusMessage(message) {
    const pending = typeof message.id === 'string' ? state.pending.get(message.id) : undefined;
    const isReply = pending !== undefined && pending.type === message.type;
    if (isReply) state.pending.delete(message.id);
    if (isReply && message.error && typeof message.error === 'object' && !pending.quiet
        && message.type !== 'getVoiceParameters' && !(pending.stopping && soundHadEnded(message.error))) {
        if (pending.voiceChoice) showVoiceFailure(pending.what, message.error);
        else showFailure(pending.what, message.error);
    }
    switches.observe(message, isReply ? pending : undefined);
    handlers[message.type]?.(message, isReply ? pending : undefined);
}

function onAppMessage(message) {
    if (message.error && typeof message.error === 'object' && !system.handlesError(message.type)
        && !customSounds.handlesError(message.type) && !customVoices.handlesError(message.type)
        && !keyBinds.handlesError(message.type)) {
        showFailure(kAppActionWords[message.type] ?? 'What you asked for', message.error);
    }
    appHandlers[message.type]?.(message);
}

function start() {
    drawVoices();
    drawParameters();
    drawSounds();
    drawDevices();
    renderGains(view.gains, state.gains, kGainLabels, setGain);
    view.input.addEventListener('change', startStreaming);
    view.output.addEventListener('change', startStreaming);

    if (bridge === null) {
        view.connection.textContent = 'Not connected';
        errors.show('This page cannot reach Kestrane: it was opened without the bridge\'s port (#/h/<port>). Open it from Kestrane\'s window.');
        return;
    }
    bridge.addEventListener('open', () => {
        view.connection.textContent = 'Connected';
        document.body.dataset.connected = 'true';
        state.pending.clear();
        askForEverything();
        keyBinds.ask();
        system.ask();
    });
    bridge.addEventListener('close', () => {
        view.connection.textContent = 'Reconnecting…';
        document.body.dataset.connected = 'false';
    });
    bridge.addEventListener('bus', (event) => onBusMessage(event.detail));
    bridge.addEventListener('app', (event) => onAppMessage(event.detail));
    bridge.addEventListener('refused', (event) => errors.show('Kestrane sent the page a message it could not read; the page goes on without it.', event.detail));
    bridge.connect();
}

start();
