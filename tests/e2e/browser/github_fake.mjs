// GitHub's REST API on loopback for the test host: an HTTP proxy that takes the CONNECT to
// api.github.com, ends TLS with a certificate made for the test, and answers the requests the
// pull-request commands make, with GitHub's record shapes. Pull requests live in memory; a merge
// lands the branch on the bare origin as GitHub would.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import tls from "node:tls";

function certificate(dir) {
  const key = join(dir, "github-key.pem");
  const cert = join(dir, "github-cert.pem");
  const made = spawnSync("openssl", [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-days",
    "2",
    "-keyout",
    key,
    "-out",
    cert,
    "-subj",
    "/CN=api.github.com",
    "-addext",
    "subjectAltName=DNS:api.github.com",
  ]);
  if (made.status !== 0) throw new Error(`openssl: ${made.stderr}`);
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

const json = (res, status, body) => {
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
  res.end(JSON.stringify(body));
};

const readBody = (req) =>
  new Promise((resolve) => {
    let text = "";
    req.on("data", (chunk) => (text += chunk));
    req.on("end", () => resolve(text ? JSON.parse(text) : null));
  });

// `git(dir, ...args)` reads the bare origins. Answers the proxy's
// address, the certificate file to trust, the requests seen and a way to seed pull requests.
export async function startGitHubFake(dir, git) {
  const { key, cert, certFile } = certificate(dir);
  const repos = new Map();
  const requests = [];
  let numbers = 11;

  const pull = (repo, input) => ({
    url: `https://api.github.com/repos/${repo.full}/pulls/${input.number}`,
    html_url: `https://github.com/${repo.full}/pull/${input.number}`,
    number: input.number,
    state: "open",
    title: input.title,
    body: input.body,
    draft: false,
    merged_at: null,
    mergeable: true,
    mergeable_state: "clean",
    user: { login: "octo" },
    head: {
      ref: input.head,
      sha: input.sha,
      label: `${repo.owner}:${input.head}`,
    },
    base: { ref: input.base },
  });

  async function answer(req, res) {
    const url = new URL(req.url, "https://api.github.com");
    const body = await readBody(req);
    requests.push({
      method: req.method,
      path: url.pathname,
      query: url.search,
      body,
    });
    const match = /^\/repos\/([^/]+)\/([^/]+)(\/.*)?$/.exec(url.pathname);
    const repo = match && repos.get(`${match[1]}/${match[2]}`);
    if (!repo) return json(res, 404, { message: "Not Found" });
    const rest = match[3] ?? "";
    const number = Number(/^\/(?:pulls|issues)\/(\d+)/.exec(rest)?.[1]);
    const pr = repo.pulls.find((p) => p.number === number);
    if (req.method === "GET" && rest === "") {
      return json(res, 200, {
        full_name: repo.full,
        default_branch: "main",
        allow_merge_commit: true,
        allow_squash_merge: true,
        allow_rebase_merge: false,
      });
    }
    if (req.method === "GET" && rest === "/pulls") {
      const state = url.searchParams.get("state");
      const head = url.searchParams.get("head");
      const page = Number(url.searchParams.get("page") ?? "1");
      const listed = repo.pulls
        .filter((p) => state === "all" || p.state === state)
        .filter((p) => !head || `${repo.owner}:${p.head.ref}` === head);
      return json(res, 200, page === 1 ? listed : []);
    }
    if (req.method === "POST" && rest === "/pulls") {
      const sha = git(repo.origin, "rev-parse", `refs/heads/${body.head}`);
      const created = pull(repo, { ...body, number: ++numbers, sha });
      repo.pulls.unshift(created);
      return json(res, 201, created);
    }
    if (/^\/pulls\/\d+$/.test(rest) && req.method === "GET") {
      return pr ? json(res, 200, pr) : json(res, 404, { message: "Not Found" });
    }
    if (/^\/pulls\/\d+\/merge$/.test(rest) && req.method === "PUT") {
      if (!pr || pr.state !== "open")
        return json(res, 405, { message: "Pull Request is not mergeable" });
      if (body.sha !== pr.head.sha)
        return json(res, 409, { message: "Head branch was modified." });
      const sha = repo.merge(pr, body.merge_method);
      Object.assign(pr, {
        state: "closed",
        merged_at: new Date().toISOString(),
      });
      return json(res, 200, {
        sha,
        merged: true,
        message: "Pull Request successfully merged",
      });
    }
    if (/^\/commits\/[^/]+\/check-runs$/.test(rest)) {
      return json(res, 200, {
        total_count: repo.checks.length,
        check_runs: repo.checks,
      });
    }
    if (/\/(statuses|reviews|comments)$/.test(rest)) return json(res, 200, []);
    return json(res, 404, { message: "Not Found" });
  }

  const api = http.createServer((req, res) => {
    answer(req, res).catch((error) =>
      json(res, 500, { message: String(error) }),
    );
  });
  const proxy = http.createServer((req, res) =>
    json(res, 405, { message: "CONNECT only" }),
  );
  proxy.on("connect", (req, socket, head) => {
    if (req.url !== "api.github.com:443") {
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (head.length > 0) socket.unshift(head);
    api.emit(
      "connection",
      new tls.TLSSocket(socket, { isServer: true, key, cert }),
    );
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));

  return {
    proxy: `http://127.0.0.1:${proxy.address().port}`,
    certFile,
    requests,
    // A repository GitHub knows; `merge(pr)` lands a pull request on its origin and answers the sha.
    addRepo(full, origin, merge) {
      const [owner] = full.split("/");
      const repo = { full, owner, origin, merge, pulls: [], checks: [] };
      repos.set(full, repo);
      return repo;
    },
    close: () => new Promise((resolve) => proxy.close(resolve)),
  };
}
