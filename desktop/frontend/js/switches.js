// The engine's four switches as the audio agent has them. Each box shows the state the agent last told,
// whoever changed it (this page, a key bind, a controller); a click asks the agent for the other state, and
// the box changes once the agent tells it did. Until the agent has told a state, its box cannot be used.
import { element } from './views.js';

const kSwitches = [
    { id: 'switch-voice-changer', label: 'Voice changer', query: 'isVoiceChangerEnabled',
        command: 'enableVoiceChanger', event: 'voiceChangerStateChanged' },
    { id: 'switch-hear-myself', label: 'Hear myself', query: 'getHearMyself', command: 'setHearMyself',
        event: 'hearMyselfStateChanged' },
    { id: 'switch-background-sounds', label: 'Background sounds', query: 'areBackgroundSoundsEnabled',
        command: 'enableBackgroundSounds', event: 'backgroundSoundsStateChanged' },
    { id: 'switch-mute', label: 'Mute microphone', query: 'IsMuteMicEnabled', command: 'EnableMuteMic',
        event: 'MuteMicStateChanged' },
];

export class EngineSwitches {
    // send.bus(type, object, about): the page's requests, whose failures the page shows in words.
    constructor(container, send) {
        this.send = send;
        this.boxes = new Map();
        for (const entry of kSwitches) {
            const box = element('input', { type: 'checkbox', id: entry.id, disabled: '' });
            box.addEventListener('change', () => this.flip(entry, box));
            container.append(element('label', { class: 'control toggle', for: entry.id },
                [box, element('span', { text: entry.label })]));
            this.boxes.set(entry, box);
        }
    }

    ask() {
        for (const entry of kSwitches) this.send.bus(entry.query, null, { quiet: true });
    }

    flip(entry, box) {
        const target = box.checked;
        // The box keeps showing the agent's state until the agent tells the new one.
        box.checked = !target;
        box.setAttribute('aria-busy', 'true');
        this.send.bus(entry.command, { enabled: target },
            { what: `Switching "${entry.label}" ${target ? 'on' : 'off'}` });
    }

    // Every bus message the page hears; `pending` is set for the replies to the page's own requests.
    observe(message, pending) {
        for (const [entry, box] of this.boxes) {
            if (message.type === entry.query || message.type === entry.event) {
                const enabled = message.object?.enabled;
                if (typeof enabled !== 'boolean') continue;
                box.checked = enabled;
                box.disabled = false;
                box.removeAttribute('aria-busy');
            } else if (message.type === entry.command && pending && message.error) {
                box.removeAttribute('aria-busy');
            }
        }
    }
}
