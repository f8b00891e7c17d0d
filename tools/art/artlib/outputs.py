"""The one registry every module writes through: files land under the repository root, are
rewritten only when their bytes change, and are listed with their SHA-256 in outputs.sha256."""

import hashlib
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
ART = REPO / "tools" / "art"


def debian_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout.strip()


class Outputs:
    def __init__(self):
        self.files = {}
        self.inputs = {}
        self.changed = 0

    def write(self, relative, data):
        """Writes bytes to a path relative to the repository root."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if relative in self.files:
            raise ValueError("written twice: " + relative)
        path = REPO / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)
            self.changed += 1
        self.files[relative] = hashlib.sha256(data).hexdigest()
        return path

    def note_input(self, package):
        """Records the installed version of a Debian package whose data went into the outputs."""
        self.inputs[package] = debian_version(package)
        return self.inputs[package]

    def finish(self):
        lines = ["%s  %s\n" % (self.files[name], name) for name in sorted(self.files)]
        (ART / "outputs.sha256").write_text("".join(lines))
        inputs = ["%s %s\n" % (name, self.inputs[name]) for name in sorted(self.inputs)]
        (ART / "inputs.txt").write_text("".join(inputs))
