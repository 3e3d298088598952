// The voices and sounds the page offers: the examples that ship with the program (the content service
// serves them under these ids) followed by what the content agent lists, each id once.

export const kBuiltInVoices = [
    { id: '546c01ca-f512-5661-aacf-72aed65327d4', name: 'cave' },
    { id: '85b9cf16-78d4-5389-aa0b-0d72c7b81b68', name: 'deeper' },
    { id: 'ca1e2d3c-9afa-5ac7-87b6-a17852a1cfc0', name: 'giant' },
    { id: '4e1cc1e9-66ac-5324-aeab-9a75bf5c42e1', name: 'higher' },
    { id: 'f1b5e008-4727-5db6-9169-570888457fa2', name: 'radio' },
    { id: '7ac81ca5-0725-5305-970c-fc8808847831', name: 'robot' },
];

export const kBuiltInSounds = [
    { id: '5d172a4e-8eb9-5901-8944-6bdc465350c6', name: 'Beep' },
    { id: 'a5827e20-1317-55d2-a7e3-1bde075db140', name: 'Chirp' },
    { id: '9d07c6b9-4fe3-5cb4-acd6-369ece18ceb9', name: 'Noise burst' },
];

// Bounds on what one listing may add, so a runaway reply cannot stall the page.
export const kMaxListed = 2000;
const kMaxNameChars = 200;

function entryOf(resource) {
    if (!resource || typeof resource !== 'object' || typeof resource.id !== 'string' || resource.id === '') return null;
    const name = typeof resource.name === 'string' && resource.name !== '' ? resource.name : resource.id;
    return { id: resource.id, name: name.slice(0, kMaxNameChars) };
}

function addAll(list, seen, resources, source) {
    if (!Array.isArray(resources)) return;
    for (const resource of resources) {
        if (list.length >= kMaxListed) return;
        const entry = entryOf(resource);
        if (!entry || seen.has(entry.id)) continue;
        seen.add(entry.id);
        list.push({ ...entry, source });
    }
}

// The lists from the object of a "GetAllResources" reply: its collections' voices and sounds.
export function catalogueFrom(allResourcesObject) {
    const voices = kBuiltInVoices.map((voice) => ({ ...voice, source: 'example' }));
    const sounds = kBuiltInSounds.map((sound) => ({ ...sound, source: 'example' }));
    const seenVoices = new Set(voices.map((voice) => voice.id));
    const seenSounds = new Set(sounds.map((sound) => sound.id));
    const collections = allResourcesObject && Array.isArray(allResourcesObject.collections)
        ? allResourcesObject.collections : [];
    for (const collection of collections) {
        if (!collection || typeof collection !== 'object') continue;
        addAll(voices, seenVoices, collection.voices, 'content');
        addAll(sounds, seenSounds, collection.sounds, 'content');
    }
    return { voices, sounds };
}
