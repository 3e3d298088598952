// Pictures for the user's own voices: the desktop shows the file dialog and makes the picture an icon in the
// cache folder, the content agent then gives it to the voice. The outcome is told beside the voice.
import { element } from './views.js';

export class CustomVoices {
    // refresh(): asks for the lists again; redraw(): draws the voices again.
    constructor(send, errors, { refresh, redraw }) {
        Object.assign(this, { send, errors, refresh, redraw });
        // The voice whose picture is being chosen or saved: { id, name }, or null; and what to say beside it.
        this.choosing = null;
        this.notes = new Map();
    }

    controlsFor(voice) {
        if (voice.source !== 'custom') return [];
        const controls = [element('button', {
            type: 'button', class: 'picture-button', 'data-voice-picture': voice.id, 'aria-label': `Picture for ${voice.name}`,
            text: 'Picture…', onclick: () => this.choose(voice),
        })];
        const note = this.notes.get(voice.id);
        if (note) controls.push(element('span', { class: 'hint', role: 'status', text: note }));
        return controls;
    }

    note(voiceId, text) {
        this.notes.set(voiceId, text);
        this.redraw();
    }

    choose(voice) {
        this.choosing = { id: voice.id, name: voice.name };
        this.note(voice.id, 'Choose a picture in the dialog that opened…');
        this.send.app('AddCustomVoiceImage', {});
    }

    get appHandlers() {
        return {
            AddCustomVoiceImage: (message) => {
                const voice = this.choosing;
                if (!voice) return;
                if (message.error) {
                    this.choosing = null;
                    this.note(voice.id, '');
                    this.errors.show('That file cannot be a voice\'s picture: Kestrane takes JPEG, PNG, WebP and GIF pictures. Choose another one.',
                        message.error.description ?? '');
                } else if (typeof message.object?.icon === 'string') {
                    this.note(voice.id, 'Saving the picture…');
                    this.send.bus('UpdateCustomVoice', { resourceId: voice.id, icon: message.object.icon },
                        { what: `Giving "${voice.name}" its picture`, voiceId: voice.id });
                } else {
                    this.choosing = null;
                    this.note(voice.id, 'No picture was chosen.');
                }
            },
        };
    }

    handlesError(type) {
        return type === 'AddCustomVoiceImage';
    }

    get busHandlers() {
        return {
            UpdateCustomVoice: (message, pending) => {
                if (!pending?.voiceId) return;
                this.choosing = null;
                this.note(pending.voiceId, message.error ? '' : 'The picture was saved.');
                if (!message.error) this.refresh();
            },
        };
    }
}
