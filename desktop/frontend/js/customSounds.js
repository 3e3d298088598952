// The user's own sounds: importing a sound file (the desktop shows the file dialog and converts it, the content
// agent adds it to the user's collection and uploads it), renaming one and giving it a picture (one edit, saved
// or cancelled), and deleting one. Each step's outcome is told beside the import button or in the error area.
import { element } from './views.js';

// The desktop's names for what went wrong with an import file, in words.
const kImportProblems = {
    inputFileNotFound: 'the file is not there any more',
    outputFileNotSet: 'Kestrane has nowhere to keep the sound',
    formatNotSupported: 'Kestrane cannot read it as sound (it takes WAV, FLAC, MP3 and Ogg files)',
    audioFileTooLong: 'the sound is longer than 8 minutes, the most a sound may last',
    audioFileEmpty: 'the file holds no sound',
};
// The content agent's code when the account keeps as many sounds as it may.
const kSoundLimitReached = 57;
// The desktop's answer to a delete when no local file of the sound was left to remove: nothing failed.
const kNothingLocal = /could not find sound with id/;

// The file name in an import error's description: `Error importing: [code]\n"<path>"`.
export function importedFileName(description) {
    const quoted = /"((?:[^"\\]|\\.)*)"\s*$/.exec(typeof description === 'string' ? description : '');
    if (!quoted) return null;
    const path = quoted[1].replace(/\\(.)/g, '$1');
    return path.slice(path.lastIndexOf('/') + 1) || null;
}

export function importProblemInWords(error) {
    const file = importedFileName(error?.description);
    const why = kImportProblems[error?.code] ?? 'Kestrane could not convert it';
    return `${file ? `"${file}"` : 'The file'} was not imported: ${why}. Choose another file, then try again.`;
}

export class CustomSounds {
    // view: { importButton, hint }; soundsOf(): the soundboard's entries; ownCollectionId(): where imports go;
    // refresh(): asks for the lists again; redraw(): draws the soundboard again.
    constructor(view, send, errors, { soundsOf, ownCollectionId, refresh, redraw }) {
        Object.assign(this, { view, send, errors, soundsOf, ownCollectionId, refresh, redraw });
        // The sound being edited: { id, name, description, tempImageId, note }, or null.
        this.editing = null;
        // The sound whose deletion waits for the user's yes, by id.
        this.confirming = null;
        view.importButton.addEventListener('click', () => this.startImport());
    }

    say(text) {
        this.view.hint.textContent = text;
    }

    startImport() {
        const collectionId = this.ownCollectionId();
        if (collectionId === null) {
            this.errors.show('There is no collection of your own to import sounds into yet. Sign in, wait until your sounds are listed, then try again.');
            return;
        }
        this.say('Choose a sound file in the dialog that opened…');
        this.send.app('addNewUserSound', { collectionId });
    }

    isCustom(sound) {
        return sound.source === 'custom';
    }

    // The buttons (or the edit, or the question) that follow a sound's Play and Stop.
    controlsFor(sound) {
        if (!this.isCustom(sound)) return [];
        if (this.editing?.id === sound.id) return this.editControls(sound);
        if (this.confirming === sound.id) {
            return [
                element('span', { class: 'hint', text: `Delete "${sound.name}" for good?` }),
                element('button', { type: 'button', 'data-action': 'delete-confirm', text: 'Delete', onclick: () => this.remove(sound) }),
                element('button', { type: 'button', 'data-action': 'delete-keep', text: 'Keep', onclick: () => this.update({ confirming: null }, sound.id, 'delete') }),
            ];
        }
        return [
            element('button', { type: 'button', 'data-action': 'edit', 'aria-label': `Edit ${sound.name}`, text: 'Edit', onclick: () => this.startEdit(sound) }),
            element('button', { type: 'button', 'data-action': 'delete', 'aria-label': `Delete ${sound.name}`, text: 'Delete', onclick: () => this.update({ confirming: sound.id }, sound.id, 'delete-keep') }),
        ];
    }

    editControls(sound) {
        const edit = this.editing;
        const id = `sound-name-${sound.id}`;
        const input = element('input', {
            id, type: 'text', value: edit.name, maxlength: '200', 'data-action': 'name',
            oninput: () => { edit.name = input.value; },
            onkeydown: (event) => { if (event.key === 'Enter') this.save(); else if (event.key === 'Escape') this.cancel(); },
        });
        return [
            element('label', { class: 'control', for: id }, [element('span', { text: 'Name' }), input]),
            element('button', { type: 'button', 'data-action': 'picture', text: 'Picture…', onclick: () => this.choosePicture() }),
            element('button', { type: 'button', 'data-action': 'save', text: 'Save', onclick: () => this.save() }),
            element('button', { type: 'button', 'data-action': 'cancel', text: 'Cancel', onclick: () => this.cancel() }),
            element('span', { class: 'hint', role: 'status', text: edit.note }),
        ];
    }

    // Changes what is shown for one sound and puts the focus on its control named `focus`.
    update(changes, soundId, focus) {
        Object.assign(this, changes);
        this.redraw();
        if (soundId && focus) {
            document.querySelector(`[data-sound-id="${CSS.escape(soundId)}"] [data-action="${focus}"]`)?.focus();
        }
    }

    startEdit(sound) {
        if (this.editing) this.send.app('UpdateCustomSound', { code: 'cancelledByUser' });
        const editing = { id: sound.id, name: sound.name, description: sound.description ?? '', tempImageId: '', note: '' };
        this.update({ editing, confirming: null }, sound.id, 'name');
    }

    choosePicture() {
        this.editing.note = 'Choose a picture in the dialog that opened…';
        this.update({}, this.editing.id, 'picture');
        this.send.app('AddCustomSoundImage', {});
    }

    save() {
        const edit = this.editing;
        const name = edit.name.trim();
        if (name === '') {
            edit.note = 'A sound needs a name.';
            this.update({}, edit.id, 'name');
            return;
        }
        edit.note = 'Saving…';
        this.redraw();
        this.send.app('UpdateCustomSound', { code: '', id: edit.id, name, description: edit.description, tempImageId: edit.tempImageId });
    }

    cancel() {
        const { id } = this.editing;
        this.send.app('UpdateCustomSound', { code: 'cancelledByUser' });
        this.update({ editing: null }, id, 'edit');
    }

    remove(sound) {
        this.confirming = null;
        this.say(`Deleting "${sound.name}"…`);
        this.send.bus('removeResourceFromCollection', { resourceId: sound.id, collectionId: sound.collectionId },
            { what: `Deleting "${sound.name}"`, soundId: sound.id, soundName: sound.name });
        this.redraw();
    }

    nameOf(id) {
        return this.soundsOf().find((sound) => sound.id === id)?.name ?? 'The sound';
    }

    // Replies of the desktop's services (application messages).
    get appHandlers() {
        return {
            addNewUserSound: (message) => {
                if (message.error) {
                    this.say('');
                    this.errors.show(importProblemInWords(message.error), message.error.description ?? '');
                } else if (message.object?.processing === true) {
                    this.say('Converting the sound…');
                } else if (message.object?.processing === false) {
                    this.say('No file was chosen: nothing was imported.');
                }
            },
            AddCustomSoundImage: (message) => {
                if (!this.editing) return;
                if (message.error) {
                    this.editing.note = '';
                    this.errors.show('That file cannot be a sound\'s picture: Kestrane takes JPEG, PNG, WebP and GIF pictures. Choose another one.',
                        message.error.description ?? '');
                } else if (typeof message.object?.tempImageId === 'string') {
                    this.editing.tempImageId = message.object.tempImageId;
                    this.editing.note = 'Picture chosen: Save keeps it.';
                } else {
                    this.editing.note = 'No picture was chosen.';
                }
                this.update({}, this.editing.id, 'save');
            },
            CancelUpdateCustomSound: () => {},
            UpdateCustomSound: (message) => {
                if (!message.error) return;
                if (this.editing) this.editing.note = '';
                this.errors.failure('Saving the sound\'s name and picture', message.error);
                this.redraw();
            },
            DeleteCustomSound: (message) => {
                if (message.error && !kNothingLocal.test(message.error.description ?? '')) {
                    this.errors.failure('Removing the sound\'s files from this computer', message.error);
                }
            },
        };
    }

    // Replies whose error this part tells in words itself.
    handlesError(type) {
        return ['addNewUserSound', 'AddCustomSoundImage', 'UpdateCustomSound', 'DeleteCustomSound'].includes(type);
    }

    // The content agent's replies to the desktop's requests for our sounds, and to our deletions.
    get busHandlers() {
        return {
            NewFileImported: (message) => {
                if (message.error) {
                    this.say('');
                    if (message.error.code === kSoundLimitReached) {
                        this.errors.show('Your account keeps as many sounds as it may: delete one, then import again.');
                    } else {
                        this.errors.failure('Adding the sound to your sounds', message.error);
                    }
                    return;
                }
                this.say(`"${message.object?.name ?? 'The sound'}" was added; uploading it…`);
                this.refresh();
            },
            UploadCustomSound: (message) => {
                if (message.error) {
                    this.say('');
                    this.errors.failure('Uploading the sound to your account', message.error);
                    return;
                }
                this.say(`"${message.object?.name ?? 'The sound'}" is in the soundboard.`);
                this.refresh();
            },
            UpdateCustomSound: (message) => {
                if (message.error) {
                    this.errors.failure('Saving the sound\'s name and picture', message.error);
                    if (this.editing) this.editing.note = '';
                    this.redraw();
                    return;
                }
                const id = this.editing?.id;
                if (id !== undefined && id === message.object?.id) {
                    this.say(`"${message.object.name}" was saved.`);
                    this.update({ editing: null }, id, 'edit');
                }
                this.refresh();
            },
            removeResourceFromCollection: (message, pending) => {
                if (!pending?.soundId) return;
                if (message.error) {
                    this.say('');
                    return;
                }
                this.say(`"${pending.soundName}" was deleted.`);
                this.send.app('DeleteCustomSound', { id: pending.soundId });
                this.refresh();
            },
        };
    }
}
