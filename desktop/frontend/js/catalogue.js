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

// The collections the content agent adds of its own (favourites, the user's voices): nothing is imported there.
const kAgentCollections = new Set(['00000000-0000-4000-a000-000000000001', '00000000-0000-4000-a000-000000000002']);

function entryOf(resource) {
    if (!resource || typeof resource !== 'object' || typeof resource.id !== 'string' || resource.id === '') return null;
    const name = typeof resource.name === 'string' && resource.name !== '' ? resource.name : resource.id;
    return { id: resource.id, name: name.slice(0, kMaxNameChars) };
}

// A resource of the user's own: what they imported or made, with the collection it is in.
function isCustom(resource) {
    return resource.custom === true;
}

// The window serves the pictures of its cache folder by name, the host of the picture's address: plain WebP file
// names only, in lower case as an address's host keeps them.
const kPictureFile = /^([a-z0-9_-][a-z0-9._-]{0,199})\.webp$/;

function pictureNamed(assetId, fileName, hash) {
    const file = typeof fileName === 'string' ? kPictureFile.exec(fileName) : null;
    if (!file || file[1].includes('..')) return null;
    return { assetId: String(assetId ?? ''), name: file[1], hash: String(hash ?? '') };
}

// The resource's picture (its "icon" asset): the name its file has in the cache folder, without ".webp", and
// its hash, which changes with the picture; null without one.
function pictureOf(resource) {
    const icon = Array.isArray(resource.assets) ? resource.assets.find((asset) => asset?.type === 'icon') : undefined;
    return icon ? pictureNamed(icon.id, icon.name, icon.hash) : null;
}

function addAll(list, seen, resources, collection) {
    if (!Array.isArray(resources)) return;
    for (const resource of resources) {
        if (list.length >= kMaxListed) return;
        const entry = entryOf(resource);
        if (!entry || seen.has(entry.id)) continue;
        seen.add(entry.id);
        const picture = pictureOf(resource);
        list.push(isCustom(resource)
            ? { ...entry, source: 'custom', collectionId: collection.id, description: String(resource.description ?? ''), picture }
            : { ...entry, source: 'content', picture });
    }
}

// The lists from the object of a "GetAllResources" reply: its collections' voices and sounds, and the user's own
// collection that new sounds go to (null when the user has none).
export function catalogueFrom(allResourcesObject) {
    const voices = kBuiltInVoices.map((voice) => ({ ...voice, source: 'example' }));
    const sounds = kBuiltInSounds.map((sound) => ({ ...sound, source: 'example' }));
    const seenVoices = new Set(voices.map((voice) => voice.id));
    const seenSounds = new Set(sounds.map((sound) => sound.id));
    const collections = allResourcesObject && Array.isArray(allResourcesObject.collections)
        ? allResourcesObject.collections : [];
    let ownCollectionId = null;
    for (const collection of collections) {
        if (!collection || typeof collection !== 'object' || typeof collection.id !== 'string') continue;
        if (ownCollectionId === null && isCustom(collection) && !kAgentCollections.has(collection.id)) {
            ownCollectionId = collection.id;
        }
        addAll(voices, seenVoices, collection.voices, collection);
        addAll(sounds, seenSounds, collection.sounds, collection);
    }
    return { voices, sounds, ownCollectionId };
}

// An "AssetAvailable" event's object: the content agent has the asset's file in the cache folder, under the name
// it gives. The entries whose picture it is show it from there. True when one did.
export function notePictureFile(catalogue, asset) {
    if (!asset || typeof asset.id !== 'string' || asset.id === '') return false;
    const picture = pictureNamed(asset.id, asset.name, asset.hash);
    if (!picture) return false;
    let changed = false;
    for (const entry of [...catalogue.voices, ...catalogue.sounds]) {
        if (entry.picture?.assetId !== asset.id || (entry.picture.name === picture.name && entry.picture.hash === picture.hash)) continue;
        entry.picture = picture;
        changed = true;
    }
    return changed;
}
