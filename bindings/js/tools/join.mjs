// Joins ES modules into one scope, for the package's files and the page's script: each module's
// import statements are dropped and "export " is taken off its declarations, so that the
// modules, read in the order given, share their names as they shared them through imports.
import { readFileSync } from "node:fs";
import { join } from "node:path";

// Returns the text of module `name` of folder `dir` ready to be joined; fails on any form of
// import or export that joining cannot keep.
export function joinedModule(dir, name) {
  const text = readFileSync(join(dir, `${name}.js`), "utf8")
    .replace(/^import\s[^;]*;\n/gm, "")
    .replace(/^export (?=(async )?function |class |const |let )/gm, "");
  if (/^\s*(import|export)\b/m.test(text))
    throw new Error(`${name}.js: an import or export left after joining`);
  return `// ---- ${name}.js ----\n${text}`;
}

// Returns the modules of folder dir, in the order of names, joined into one text.
export function joinedModules(dir, names) {
  return names.map((name) => joinedModule(dir, name)).join("\n");
}
