// Starter crates in the real application, unchanged: the shipped binary knows only its
// built-in release base and the system's CA store, so the check runs it in an unprivileged
// user, mount and network namespace where loopback is the only network, a hosts file sends
// the release host to 127.0.0.1, a bundle holding only the test CA stands in for the
// system's, and a test server answers on port 443. The run itself is
// tests/e2e/starter/inside.mjs.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { repo, tempFolder } from "./harness.mjs";

// The built-in release base (config/app_config.cpp).
const RELEASE_HOST = "starter.corvalane.app";

function namespacesWork() {
  try {
    execFileSync("unshare", ["-Urmn", "true"], { stdio: "pipe" });
    return true;
  } catch (error) {
    return String(error.stderr || error.message).trim();
  }
}

/** A test CA and a certificate for the release host that it signed. */
function makeCertificates(folder) {
  const openssl = (...args) =>
    execFileSync("openssl", args, { cwd: folder, stdio: "pipe" });
  const key = [
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:P-256",
    "-nodes",
  ];
  openssl(
    "req",
    "-x509",
    ...key,
    "-keyout",
    "ca.key",
    "-out",
    "ca.pem",
    "-days",
    "2",
    "-subj",
    "/CN=Corvalane test CA",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
  );
  openssl(
    "req",
    ...key,
    "-keyout",
    "server.key",
    "-out",
    "server.csr",
    "-subj",
    `/CN=${RELEASE_HOST}`,
  );
  writeFileSync(
    path.join(folder, "server.ext"),
    `subjectAltName=DNS:${RELEASE_HOST}\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\n`,
  );
  openssl(
    "x509",
    "-req",
    "-in",
    "server.csr",
    "-CA",
    "ca.pem",
    "-CAkey",
    "ca.key",
    "-CAcreateserial",
    "-out",
    "server.pem",
    "-days",
    "2",
    "-extfile",
    "server.ext",
  );
}

test("starter crates download from the release host into the library", async (t) => {
  const works = namespacesWork();
  if (works !== true) {
    t.skip(
      `user namespaces are off on this machine (${works}); the starter check needs them`,
    );
    return;
  }
  const work = tempFolder("starter");
  // The folder holds the test CA's private key: it goes with the run.
  t.after(() => rmSync(work, { recursive: true, force: true }));
  makeCertificates(work);
  writeFileSync(
    path.join(work, "hosts"),
    `127.0.0.1 localhost\n127.0.0.1 ${RELEASE_HOST}\n`,
  );
  mkdirSync(path.join(work, "served"), { recursive: true });

  const inside = path.join(repo, "tests/e2e/starter/inside.mjs");
  const script = [
    "set -e",
    "ip link set lo up",
    `mount --bind ${work}/ca.pem /etc/ssl/certs/ca-certificates.crt`,
    `mount --bind ${work}/hosts /etc/hosts`,
    `exec node ${inside} ${work}`,
  ].join("\n");
  const child = spawn("unshare", ["-Urmn", "--", "/bin/sh", "-c", script], {
    stdio: ["ignore", "pipe", "pipe"],
    env: process.env,
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const status = await new Promise((resolve) =>
    child.once("exit", (code, signal) => resolve(code ?? signal)),
  );
  for (const line of output.split("\n")) {
    if (line.startsWith("# ")) t.diagnostic(line.slice(2));
  }
  assert.equal(status, 0, output);
});
