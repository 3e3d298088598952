// The key-bind section: the binds the desktop's key-bind service lists (the user's, then the actions
// offered without keys), recording new keys for one, removing one, and the service's switch.
import { element } from './views.js';

const kActionWords = {
    setHearMyself: (data) => (data?.enabled ? 'Hear myself on' : 'Hear myself off'),
    enableVoiceChanger: (data) => (data?.enabled ? 'Voice changer on' : 'Voice changer off'),
    enableBackgroundSounds: (data) => (data?.enabled ? 'Background sounds on' : 'Background sounds off'),
    stopAllSounds: () => 'Stop all sounds',
    bringToFront: () => 'Bring Kestrane to the front',
    MuteMic: () => 'Mute or unmute the microphone',
    toggleHearMyself: () => 'Switch hear myself on or off',
    toggleVoiceChanger: () => 'Switch the voice changer on or off',
    selectVoice: (data, names) => `Select the voice "${names(data?.id)}"`,
    playSound: (data, names) => `Play "${names(data?.id)}"`,
};
// The codes the service shows modifiers by, and Qt's codes of keys without a character.
const kKeyNames = new Map([
    [0x02000000, 'Shift'], [0x04000000, 'Ctrl'], [0x229E, 'Super'], [0x2387, 'Alt'], [0x21EA, 'Caps Lock'],
    [0x20, 'Space'], [0x01000000, 'Esc'], [0x01000001, 'Tab'], [0x01000003, 'Backspace'], [0x01000004, 'Enter'],
    [0x01000005, 'Keypad Enter'], [0x01000006, 'Insert'], [0x01000007, 'Delete'], [0x01000008, 'Pause'],
    [0x01000009, 'Print Screen'], [0x0100000a, 'SysRq'], [0x01000010, 'Home'], [0x01000011, 'End'],
    [0x01000012, 'Left'], [0x01000013, 'Up'], [0x01000014, 'Right'], [0x01000015, 'Down'],
    [0x01000016, 'Page Up'], [0x01000017, 'Page Down'], [0x01000020, 'Shift'], [0x01000021, 'Ctrl'],
    [0x01000022, 'Super'], [0x01000023, 'Alt'], [0x01000024, 'Caps Lock'], [0x01000025, 'Num Lock'],
    [0x01000026, 'Scroll Lock'], [0x01000055, 'Menu'], [0x01000058, 'Help'],
    [0x01000061, 'Back'], [0x01000062, 'Forward'], [0x01000064, 'Refresh'], [0x01000070, 'Volume Down'],
    [0x01000071, 'Mute'], [0x01000072, 'Volume Up'], [0x01000080, 'Play'], [0x01000081, 'Stop'],
    [0x01000082, 'Previous Track'], [0x01000083, 'Next Track'], [0x01000084, 'Record'], [0x01000085, 'Pause Media'],
    [0x01000090, 'Home Page'], [0x01000092, 'Search'], [0x010000a0, 'Mail'], [0x010000b7, 'Power Off'],
    [0x010000b9, 'Eject'], [0x010000cb, 'Calculator'], [0x010000d5, 'Files'], [0x010000f1, 'Tools'],
    [0x01000113, 'Mic Mute'], [0x01020004, 'Sleep'],
]);
const kQtF1 = 0x01000030;
const kKeypad = 0x20000000;
// Keys of the main keyboard that the listener marks as keypad keys, by the label people know them by; the
// keypad's own +, -, decimal and / come unmarked, as their characters.
const kMarkedMainKeys = new Map([[0x2B, '='], [0x2D, '-'], [0x2E, '.'], [0x2F, '/']]);
const kQtDeadGrave = 0x01001250;
const kDeadKeys = ['`', '´', '^', '~', '¯', '˘', '˙', '¨', '°', '˝', 'ˇ', '¸', '˛'];
const kMaxBinds = 500;
const kEnabledKey = 'kestrane.keyBindsEnabled';

export function keyName(code) {
    if (!Number.isInteger(code)) return '?';
    if (kKeyNames.has(code)) return kKeyNames.get(code);
    if (code >= kQtF1 && code < kQtF1 + 35) return `F${code - kQtF1 + 1}`;
    if ((code & kKeypad) !== 0) {
        const key = code & ~kKeypad;
        if (kMarkedMainKeys.has(key)) return kMarkedMainKeys.get(key);
        return `Keypad ${key === 0xD7 ? '*' : keyName(key)}`;
    }
    if (kMarkedMainKeys.has(code)) return `Keypad ${String.fromCodePoint(code)}`;
    if (code >= kQtDeadGrave && code <= kQtDeadGrave + 0x12) {
        return `${kDeadKeys[code - kQtDeadGrave] ?? 'Accent'} (dead key)`;
    }
    if (code > 0x20 && code < 0x110000) return String.fromCodePoint(code).toUpperCase();
    return `Key ${code}`;
}

// Modifiers first, in the order people say them, then the other keys as the service lists them.
const kModifierOrder = [0x04000000, 0x02000000, 0x2387, 0x229E, 0x21EA];
const modifierRank = (code) => (kModifierOrder.includes(code) ? kModifierOrder.indexOf(code) : kModifierOrder.length);

export function keysInWords(keys) {
    if (!Array.isArray(keys) || keys.length === 0) return 'No keys';
    return keys.map((code, index) => ({ code, index }))
        .sort((a, b) => modifierRank(a.code) - modifierRank(b.code) || a.index - b.index)
        .map(({ code }) => keyName(code)).join(' + ');
}

export function actionInWords(action, names = (id) => id ?? '?') {
    const words = kActionWords[action?.command];
    return words ? words(action.data, names) : String(action?.command ?? 'Unknown action');
}

export class KeyBinds {
    // view: { list, enabled, hint }; send.app(type, object); errors: ErrorArea; names(id): a resource's name.
    constructor(view, send, errors, names) {
        this.view = view;
        this.send = send;
        this.errors = errors;
        this.names = names;
        this.binds = [];
        // The action being recorded, and the keys heard so far.
        this.recording = null;
        this.heard = [];
        view.enabled.checked = localStorage.getItem(kEnabledKey) !== 'false';
        view.enabled.addEventListener('change', () => {
            localStorage.setItem(kEnabledKey, String(view.enabled.checked));
            this.send.app('SetKeybindEnabled', { enabled: view.enabled.checked });
        });
        this.draw();
    }

    ask() {
        this.send.app('SetKeybindEnabled', { enabled: this.view.enabled.checked });
        this.send.app('GetUserKeyBinds', {});
    }

    startRecording(action) {
        if (this.recording) this.send.app('KeybindStopEditing', {});
        this.recording = action;
        this.heard = [];
        this.send.app('KeybindStartEditing', { action });
        this.draw();
    }

    stopRecording() {
        this.send.app('KeybindStopEditing', {});
    }

    remove(action) {
        this.send.app('RemoveUserKeyBind', { action });
    }

    draw() {
        const recordingThis = (action) => this.recording !== null && JSON.stringify(action) === JSON.stringify(this.recording);
        this.view.list.replaceChildren(...this.binds.map((bind, index) => {
            const recorded = recordingThis(bind.action);
            const words = actionInWords(bind.action, this.names);
            const keys = recorded ? (this.heard.length > 0 ? keysInWords(this.heard) : 'Press the keys…') : keysInWords(bind.keys);
            const buttons = [recorded
                ? element('button', { type: 'button', text: 'Done', 'aria-label': `Stop recording keys for ${words}`, onclick: () => this.stopRecording() })
                : element('button', { type: 'button', text: 'Record keys', 'aria-label': `Record keys for ${words}`, onclick: () => this.startRecording(bind.action) })];
            if (!recorded && Array.isArray(bind.keys) && bind.keys.length > 0) {
                buttons.push(element('button', { type: 'button', text: 'Remove', 'aria-label': `Remove the keys of ${words}`, onclick: () => this.remove(bind.action) }));
            }
            return element('li', { 'data-bind': String(index), 'data-recording': String(recorded) }, [
                element('span', { class: 'name', text: words }),
                element('kbd', { text: keys }),
                ...buttons,
            ]);
        }));
    }

    get appHandlers() {
        const listAgain = () => this.send.app('GetUserKeyBinds', {});
        return {
            GetUserKeyBinds: (message) => {
                const list = message.object?.keyBinds;
                if (!Array.isArray(list)) return;
                this.binds = list.slice(0, kMaxBinds).filter((bind) => bind && typeof bind === 'object' && bind.action);
                this.draw();
            },
            KeybindKeysUpdated: (message) => {
                this.heard = Array.isArray(message.object?.keys) ? message.object.keys : [];
                this.draw();
            },
            KeybindKeysReleased: (message) => {
                this.heard = Array.isArray(message.object?.keys) ? message.object.keys : this.heard;
                this.draw();
            },
            KeybindStopEditing: (message) => {
                // The service says in its own words why the keys heard were not saved.
                if (typeof message.error?.description === 'string') this.errors.show(message.error.description);
                this.recording = null;
                this.heard = [];
                this.draw();
                listAgain();
            },
            SaveUserKeyBind: listAgain,
            RemoveUserKeyBind: listAgain,
            SetKeybindEnabled: (message) => {
                if (message.object?.success === false) this.errors.show('The key binds could not be switched. Try again.');
            },
            GetAccessibilityAuthStatus: (message) => {
                this.view.hint.hidden = message.object?.enabled !== false;
            },
        };
    }

    // The answers whose failure this section tells itself.
    handlesError(type) {
        return type === 'KeybindStopEditing';
    }

    // Failures of the key-bind service's answers, told in words.
    get failures() {
        return {
            SaveUserKeyBind: 'Saving the new keys',
            RemoveUserKeyBind: 'Removing the keys',
            KeybindStartEditing: 'Recording keys',
        };
    }
}
